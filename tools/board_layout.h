// The files of a sample board; used by the board tool and by the
// end-to-end tests, which run the door on boards laid out the same way.
#pragma once
#include <cstdint>
#include <string>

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

}  // namespace board
