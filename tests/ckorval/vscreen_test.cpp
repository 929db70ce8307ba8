// The in-process screen renders what a caller's ANSI-BBS terminal shows,
// as the pseudo-terminal sessions do: the line editor saves and restores the
// cursor with CSI s and CSI u around its redraws.
#include <gtest/gtest.h>

#include <string>

#include "tests/ckorval/vscreen.h"

namespace {

struct Case {
    const char* what;
    std::vector<std::string> chunks;  // fed one after the other
    std::string row1;
    int cursor_col;
};

TEST(VScreen, SavesAndRestoresTheCursorAsCallersTerminalsDo) {
    const Case cases[] = {
        {"restore returns to the saved place", {"AB\x1b[sCD\x1b[uX"}, "ABXD", 4},
        {"clear to the end behind a save", {"HELLO\x1b[3D\x1b[s\x1b[K\x1b[u!"}, "HE!", 4},
        {"editor's move right and back", {"abc\x1b[s\x1b[5C#\x1b[u"}, "abc     #", 4},
        {"a sequence split between two feeds", {"AB\x1b[", "sCD\x1b", "[uX"}, "ABXD", 4},
    };
    for (const Case& c : cases) {
        test::VScreen s;
        for (const std::string& chunk : c.chunks) s.feed(chunk);
        EXPECT_EQ(s.row(1), c.row1) << c.what;
        EXPECT_EQ(s.cursor_row(), 1) << c.what;
        EXPECT_EQ(s.cursor_col(), c.cursor_col) << c.what;
    }
}

}  // namespace
