// The message base library's state: the one open base, its streams, and the
// bases set aside by mb_stack(). Process-wide, as the library has one open
// base at a time.
//
// All of it lives in mb::vars, whose members carry their start values;
// mb::reset_mbvars() assigns a fresh one. The library writes the members by
// their plain names, references bound to them below the struct.
#pragma once
#include <cstdint>
#include <cstdio>

// One base set aside by mb_stack().
struct mb_stacked_base {
    char file[128];
    FILE* sdt;
    FILE* shd;
    FILE* sid;
    FILE* sda;
    FILE* sha;
};
constexpr int mb_stack_size = 4;

namespace mb {

struct MbVars {
    char mb_file[128]{};     // path of the base without extension
    FILE* shd_fp = nullptr;  // .SHD: base header, status, message headers
    FILE* sdt_fp = nullptr;  // .SDT: message data
    FILE* sid_fp = nullptr;  // .SID: index
    FILE* sda_fp = nullptr;  // .SDA: data allocation, open only while allocating
    FILE* sha_fp = nullptr;  // .SHA: header allocation, open only while allocating
    mb_stacked_base mb_stacked[mb_stack_size]{};
    int mb_stack_depth = 0;
};

extern MbVars vars;

// Forgets all state without closing anything (tests: a fresh start).
void reset_mbvars();

}  // namespace mb

using mb::reset_mbvars;

// The library's names for its state: references to the members of mb::vars,
// bound at compile time (constinit), so they hold before any static
// initialiser runs.
constinit inline auto& mb_file = mb::vars.mb_file;
constinit inline auto& shd_fp = mb::vars.shd_fp;
constinit inline auto& sdt_fp = mb::vars.sdt_fp;
constinit inline auto& sid_fp = mb::vars.sid_fp;
constinit inline auto& sda_fp = mb::vars.sda_fp;
constinit inline auto& sha_fp = mb::vars.sha_fp;
constinit inline auto& mb_stacked = mb::vars.mb_stacked;
constinit inline auto& mb_stack_depth = mb::vars.mb_stack_depth;
