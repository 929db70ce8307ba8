// The message base library's state: the one open base, its streams, and the
// bases set aside by mb_stack(). Process-wide, as the library has one open
// base at a time.
#pragma once
#include <cstdint>
#include <cstdio>

extern char mb_file[128];  // path of the base without extension
extern FILE* shd_fp;       // .SHD: base header, status, message headers
extern FILE* sdt_fp;       // .SDT: message data
extern FILE* sid_fp;       // .SID: index
extern FILE* sda_fp;       // .SDA: data allocation, open only while allocating
extern FILE* sha_fp;       // .SHA: header allocation, open only while allocating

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
extern mb_stacked_base mb_stacked[mb_stack_size];
extern int mb_stack_depth;

// Forgets all state without closing anything (tests: a fresh start).
void reset_mbvars();
