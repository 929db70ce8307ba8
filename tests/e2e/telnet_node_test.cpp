// What the telnet server looks up for a caller: the user by name in
// NAME.DAT, and what the terminal type and the window size tell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/e2e_board.h"
#include "tools/telnet_node.h"

namespace {

// NAME.DAT records of the field length given, each the name padded with ETX
// and followed by CR LF.
std::string name_dat(std::initializer_list<const char*> names, size_t field) {
    // A record is the field plus CR LF, so a field of 25 gives 27 bytes: "Mary Smith" is 10
    // characters, 15 ETX and the line end. A longer name would be cut to the field.
    std::string s;
    for (const char* n : names) {
        std::string r = n;
        r.resize(field, '\x03');
        s += r + "\r\n";
    }
    return s;
}

// A user's number is the place of the record counted from 1, and a deleted record keeps its place:
// the second one here is all ETX, so Mary Smith is still 3. An empty typed name must not match
// that blank record.
TEST(TelnetNode, FindsUsersByNameWithoutRegardToCase) {
    struct Case {
        const char* what;
        size_t field;
        const char* typed;
        bool found;
        uint16_t number;
        // The name as the file spells it, which may differ in case from the one typed.
        const char* spelled;
    } const cases[] = {
        {"as spelled", 25, "Mary Smith", true, 3, "Mary Smith"},
        {"in capitals", 25, "MARY SMITH", true, 3, "Mary Smith"},
        {"30-character records", 30, "mary smith", true, 3, "Mary Smith"},
        {"a name of 25 characters", 30, "ABCDEFGHIJKLMNOPQRSTUVWXY", true, 4, "Abcdefghijklmnopqrstuvwxy"},
        {"a deleted user is nobody", 25, "", false, 0, ""},
        {"a name nobody has", 25, "Mary", false, 0, ""},
        {"the name's start only", 25, "Mary Smith Jones", false, 0, ""},
    };
    for (const Case& c : cases) {
        test::E2EBoard board;
        board.write("data/USER/NAME.DAT",
                    name_dat({"The Sysop", "\x03", "Mary Smith", "Abcdefghijklmnopqrstuvwxy"}, c.field));
        board::KnownCaller who;
        EXPECT_EQ(board::find_user(board.root, c.typed, &who), c.found) << c.what;
        // On a miss only the return value is checked, so the 0 and "" in those rows are never
        // compared.
        if (!c.found) continue;
        EXPECT_EQ(who.number, c.number) << c.what;
        EXPECT_EQ(who.name, c.spelled) << c.what;
    }
}

TEST(TelnetNode, SampleCallersKeepTheirDetails) {
    test::E2EBoard board;
    board::KnownCaller who;
    ASSERT_TRUE(board::find_user(board.root, "john caller", &who));
    EXPECT_EQ(who.number, 2);
    EXPECT_EQ(who.location, "Toronto, ON");
    // The same struct is filled again, so the location left by the first lookup must be gone after
    // this one.
    ASSERT_TRUE(board::find_user(board.root, "The Sysop", &who));
    EXPECT_EQ(who.number, 1);
    EXPECT_EQ(who.location, "") << "no sample details for the sysop";
}

TEST(TelnetNode, AMissingOrShortNameFileKnowsNobody) {
    test::E2EBoard board;
    // 0, 4 and 26 bytes: each is less than the 27 of one whole record with a 25-character field.
    for (const std::string& bytes : {std::string(), std::string("Mary"), std::string(26, '\x03')}) {
        board.write("data/USER/NAME.DAT", bytes);
        board::KnownCaller who;
        EXPECT_FALSE(board::find_user(board.root, "Mary", &who)) << bytes.size();
    }
    // The loop leaves its last file behind, so it has to go before the missing file can be tried.
    std::filesystem::remove(board.root + "/data/USER/NAME.DAT");
    board::KnownCaller who;
    EXPECT_FALSE(board::find_user(board.root, "Mary Smith", &who));
}

TEST(TelnetNode, WhatTheTerminalTypeTells) {
    struct Case {
        const char* ttype;
        // Both may be false, as for an empty type, but no row has both true.
        bool no_ansi, utf8;
    } const cases[] = {
        {"", false, false},
        {"ANSI", false, false},
        {"ANSI-BBS", false, false},
        {"SYNCTERM", false, false},
        {"VT100", false, false},
        {"UNKNOWN", false, false},
        {"XTERM", false, true},
        {"XTERM-256COLOR", false, true},
        {"SCREEN.XTERM-256COLOR", false, true},
        {"TMUX-256COLOR", false, true},
        {"LINUX", false, true},
        {"STX", false, false},
        {"DUMB", true, false},
        {"TTY", true, false},
        {"dumb", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(board::knows_no_ansi(c.ttype), c.no_ansi) << c.ttype;
        EXPECT_EQ(board::wants_utf8(c.ttype), c.utf8) << c.ttype;
    }
}

TEST(TelnetNode, WindowSizesOutsideTheirRangeGiveTheDefault) {
    struct Case {
        int rows, cols, want_rows, want_cols;
    } const cases[] = {
        {0, 0, 24, 80}, {40, 132, 40, 132}, {4, 1001, 24, 80}, {255, 1000, 255, 1000}, {65535, 65535, 24, 80},
    };
    for (const Case& c : cases) {
        // A size out of range becomes the default, not the nearest limit: 65535 rows give 24, not
        // 255. No row pairs a good size with a bad one.
        const board::Window w = board::clamp_window(c.rows, c.cols);
        EXPECT_EQ(w.rows, c.want_rows) << c.rows;
        EXPECT_EQ(w.cols, c.want_cols) << c.cols;
    }
}

}  // namespace
