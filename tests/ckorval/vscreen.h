// The bytes a test captured, rendered by libvterm: the screen as the caller
// would see it, by row, column and colour (1-based, as the cursor sequences
// count them). Cursor save and restore are taken as the callers' terminals
// take them, the same way as in the pseudo-terminal sessions.
#pragma once
#include <string>

#include "tests/support/pty_session.h"

struct VTerm;
struct VTermScreen;

namespace test {

class VScreen {
public:
    explicit VScreen(const std::string& bytes = {}, int rows = 24, int cols = 80);
    ~VScreen();
    VScreen(const VScreen&) = delete;
    VScreen& operator=(const VScreen&) = delete;

    void feed(const std::string& bytes);
    Cell cell(int r, int c) const;
    std::string row(int r) const;                 // trailing blanks dropped
    std::string text(int r, int c, int n) const;  // n cells from (r, c)
    std::string screen() const;
    int cursor_row() const;
    int cursor_col() const;

private:
    int rows_, cols_;
    VTerm* vt_;
    VTermScreen* vs_;
    std::string carry_;  // an escape sequence split between two feeds
};

}  // namespace test
