// The files of a sample board; used by the board tool and by the
// end-to-end tests, which run the door on boards laid out the same way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace board {

constexpr uint16_t kSysopUser = 1;
constexpr uint16_t kCallerUser = 2;
constexpr int kNodes = 2;

struct Layout {
    // Puts back every sample file (drop files, user names, node records,
    // display files, KORVAL.CFG, the amount files, SEND.EXE) even where one
    // exists; otherwise only what is missing is laid out.
    bool reset = false;
    // Spells every file and folder name in lower case (xtrn.dat, node.dab,
    // user/name.dat, msgs/, mail.shd, korval.cfg ...), as hosts on Linux do.
    bool lower = false;
};

// Lays out a board in dir (created when missing); tools_dir holds the
// built programs (the sample transmission program among them). A file that
// exists under any case of its name is kept unless how.reset; transaction
// files (DAILY.DBF, sequence.num, KORVAL.LOG) and the message base are
// never touched once there.
bool lay_out(const std::string& dir, const std::string& tools_dir, std::string* error, const Layout& how = {});

// A caller of the sample board, as the host's user record holds them.
struct Caller {
    const char* name;
    uint16_t number;
    const char* phone;
    const char* address;
    const char* location;
    const char* zip;
};

// The sample caller of a node (nodes past the laid-out ones take turns).
const Caller& sample_caller(int node);

// How the caller's terminal is given in the drop file: 'Y' ANSI in colour,
// 'M' ANSI monochrome, 'N' plain; and the caller's screen lines.
struct Terminal {
    char kind = 'Y';
    int rows = 24;
};

// What a drop file says that differs between callers and boards; the
// defaults are the sample board's.
struct DropValues {
    std::string user_name;
    std::string sys_name = "CKORVAL Sample Board";
    std::string ctrl = "../ctrl/";  // relative to the node directory, as hosts give them
    std::string data = "../data/";
    int nodes = kNodes;
    int node = 1;
    int time_left = 3600;  // seconds
    Terminal term;
    int level = 50;
    int user_number = kCallerUser;
    std::string phone, exempt, address, location, zipcode, realname;
};

// The drop file's 44 lines (no external programs), without line ends.
std::vector<std::string> drop_file_lines(const DropValues& v);

// The drop file XTRN.DAT a host leaves for a caller on a node of a board
// of nodes nodes, with the seconds the caller has left.
std::string drop_file(const Caller& c, int node, int nodes = kNodes, Terminal term = {}, int time_left = 3600);

// The purchase the sample ordering program leaves in AMOUNT.<node>.
extern const char* const kSampleOrder;

// Marks a node's record in NODE.DAB under its lock: in use by the user,
// running an external program; or waiting for a call again.
void mark_node(const std::string& nodedab, int node, bool in_use, uint16_t user);

}  // namespace board
