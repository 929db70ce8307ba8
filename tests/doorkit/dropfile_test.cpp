// The drop file: every line into its global, short files, relative
// directories, the external-program table shifting the later lines.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/doorvars.h"
#include "doorkit/dropfile.h"
#include "platform/terminal.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace {

using test::DropFileOptions;
using test::FakeTerminal;
using test::TempBoard;

// The lines of a complete drop file that names this board's own directories. A test changes or
// cuts them and writes them back before init_kit reads the file.
std::vector<std::string> lines_for(const TempBoard& b, const DropFileOptions& o = {}) {
    return TempBoard::drop_lines(o, b.ctrl, b.data);
}

// A complete file with the default lines, without external programs. The other tests each depart
// from this one in a single respect.
TEST(DropFile, ReadsEveryLine) {
    FakeTerminal term;
    TempBoard board;
    board.init_kit();
    EXPECT_STREQ(user_name, "John Caller");
    EXPECT_STREQ(sys_name, "Test Board");
    EXPECT_STREQ(sys_op, "The Sysop");
    EXPECT_STREQ(sys_guru, "The Guru");
    EXPECT_EQ(std::string(ctrl_dir), board.ctrl);
    EXPECT_EQ(std::string(data_dir), board.data);
    EXPECT_EQ(sys_nodes, 2);
    EXPECT_EQ(node_num, 1);
    EXPECT_EQ(timeleft, 3600);
    EXPECT_EQ(user_misc, 3);
    EXPECT_EQ(user_rows, 24);
    EXPECT_EQ(user_cdt, 1000u);
    EXPECT_EQ(user_level, 50);
    EXPECT_STREQ(user_birth, "01/02/70");
    EXPECT_EQ(user_sex, 'M');
    EXPECT_EQ(user_number, 2);
    EXPECT_STREQ(user_phone, "416-555-1234");
    EXPECT_EQ(total_xtrns, 0);
    EXPECT_STREQ(user_flags1, "ABC\n");  // flag sets are not trimmed; CR LF read as text
    EXPECT_EQ(user_expire, 0x7FFFFFFFu);
    EXPECT_STREQ(user_address, "12 Main Street");
    EXPECT_STREQ(user_location, "Toronto, ON");
    EXPECT_STREQ(user_zipcode, "M5V 2T6");
    EXPECT_STREQ(user_realname, "John Caller");
    EXPECT_EQ(curatr, 7);
    // The attribute reset is all that a good start sends. Any other byte here would be a message
    // the caller should not see.
    EXPECT_EQ(term.output, "\x1b[0m");
    // A descriptor of zero or more: the node file was opened and is still open after the start.
    EXPECT_GE(nodefile, 0);
    EXPECT_EQ(name_len, 25);
}

// initdata starts the session's screen and input state afresh, whatever a
// caller of the kit left in it before.
TEST(DropFile, StartsTheSessionValuesAfresh) {
    FakeTerminal term;
    TempBoard board;
    // Each value set here differs from the one expected after init_kit, so one that was merely
    // left alone would show.
    mnehigh = mnelow = 1;
    sec_warn = 5;
    sec_timeout = 6;
    lncntr = 9;
    tos = 1;
    lastnodemsg = 4;
    aborted = 1;
    std::snprintf(wordwrap, sizeof wordwrap, "carried");
    board.init_kit();
    EXPECT_EQ(mnehigh, 15);
    EXPECT_EQ(mnelow, 2);
    EXPECT_EQ(sec_warn, 180);
    EXPECT_EQ(sec_timeout, 300);
    EXPECT_EQ(lncntr, 0);
    EXPECT_EQ(tos, 0);
    EXPECT_EQ(lastnodemsg, 0);
    EXPECT_EQ(aborted, 0);
    EXPECT_STREQ(wordwrap, "");
    // Can be compared exactly because the time comes from the test's own terminal and does not run
    // on between the two readings.
    EXPECT_EQ(starttime, term.wall());
}

TEST(DropFile, LineRules) {
    struct Case {
        int line;  // 1-based line to replace
        std::string value;
        // Run after init_kit, since it looks at the globals that the file was read into.
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {10, "y", [] { EXPECT_EQ(user_misc, 0); }},
        {10, "M", [] { EXPECT_EQ(user_misc, 1); }},
        {18, "555-1234", [] { EXPECT_STREQ(user_phone, "555-1234\n"); }},
        {18, "5551234\r555", [] { EXPECT_STREQ(user_phone, "5551234\r555\n"); }},  // a lone CR stays
        {1, "A very long user name that goes on", [] { EXPECT_STREQ(user_name, "A very long user name tha"); }},
        {1, "Tabbed\tName", [] { EXPECT_STREQ(user_name, "Tabbed"); }},
        {7, "x", [] { EXPECT_EQ(sys_nodes, 0); }},
        {17, "70000", [] { EXPECT_EQ(user_number, static_cast<uint16_t>(70000)); }},
        {15, "  12/31/1999xx", [] { EXPECT_STREQ(user_birth, "  12/31/"); }},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        TempBoard board;
        auto lines = lines_for(board);
        // Lines are counted from 1 in the table and from 0 in the vector.
        lines[c.line - 1] = c.value;
        board.write_drop(lines);
        board.init_kit();
        // The check is a lambda shared by no other row, but its failure would not say which line
        // was replaced. The trace adds that.
        SCOPED_TRACE("line " + std::to_string(c.line) + " = " + c.value);
        c.check();
    }
}

TEST(DropFile, RelativeDirectoriesAreTakenFromTheNodeDirectory) {
    FakeTerminal term;
    TempBoard board;
    auto lines = lines_for(board);
    lines[4] = "../ctrl/";
    lines[5] = "../data/";
    board.write_drop(lines);
    board.init_kit();
    // The node directory is put in front and the "../" is left standing. The path is joined, not
    // resolved.
    EXPECT_EQ(std::string(ctrl_dir), board.node_dir + "../ctrl/");
    EXPECT_EQ(std::string(data_dir), board.node_dir + "../data/");
}

TEST(DropFile, ExternalProgramsShiftTheLaterLines) {
    FakeTerminal term;
    TempBoard board;
    auto lines = lines_for(board);
    lines[31] = "3";
    lines.insert(lines.begin() + 32, {"Door One  ", "Door Two", "Door Three"});
    lines[32 + 3 + 3] = "CR";  // restrictions, line 39 with N = 3
    board.write_drop(lines);
    board.init_kit();
    // The names below mean something only if all three were read, so a wrong count ends the test.
    ASSERT_EQ(total_xtrns, 3);
    // The blanks that fill up a program's name are trimmed, unlike the line end of the flag sets.
    EXPECT_STREQ(xtrn[0], "Door One");
    EXPECT_STREQ(xtrn[2], "Door Three");
    EXPECT_STREQ(user_flags1, "ABC\n");
    EXPECT_STREQ(user_rest, "CR\n");
    EXPECT_STREQ(user_realname, "John Caller");
}

TEST(DropFile, ShortFiles) {
    struct Case {
        size_t keep;  // lines kept
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {31,
         [] {
             EXPECT_EQ(total_xtrns, 0);
             EXPECT_STREQ(user_flags1, "");
             EXPECT_STREQ(user_rest, "");
         }},
        {37,
         [] {
             EXPECT_EQ(user_expire, 0x7FFFFFFFu);
             EXPECT_STREQ(user_address, "");
             EXPECT_STREQ(user_realname, "");
         }},
        {42, [] { EXPECT_STREQ(user_realname, ""); }},
        {5, [] { EXPECT_STREQ(data_dir, ""); }},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        TempBoard board;
        auto lines = lines_for(board);
        lines.resize(c.keep);
        board.write_drop(lines);
        SCOPED_TRACE("lines kept: " + std::to_string(c.keep));
        int code = test::run_to_exit([&] { board.init_kit(); });
        // With 31 lines or more init_kit must come back, which run_to_exit reports as -1. The row
        // of five lines is looked at only for what was read; EveryMissingPieceInOneRun covers the
        // exit.
        if (c.keep >= 31) {
            EXPECT_EQ(code, -1);
        }
        // run_to_exit returns here even if the program wanted to end, so the globals can still be
        // examined.
        c.check();
    }
}

TEST(DropFile, IntrsbbsIsUsedOnceAndDeleted) {
    FakeTerminal term;
    TempBoard board;
    board.write_file(board.node_dir + "INTRSBBS.DAT", "1234\r\n");
    board.init_kit();
    EXPECT_FALSE(std::filesystem::exists(board.node_dir + "INTRSBBS.DAT"));
    // The second start begins from cleared globals and finds no INTRSBBS.DAT. It must come up
    // without it.
    reset_doorvars();
    board.init_kit();
}

// Each block takes one file from an otherwise complete board and expects exit code 1, with a text
// that names the full path and the setting that led to it.
TEST(DropFile, Failures) {
    {
        FakeTerminal term;
        TempBoard board;
        std::filesystem::remove(board.node_dir + "XTRN.DAT");
        EXPECT_EQ(test::run_to_exit([&] { board.init_kit(); }), 1);
        // rfind with position 0 matches only at the start, so this must be the first thing sent,
        // before even the attribute reset.
        EXPECT_EQ(term.output.rfind("Can't open " + board.node_dir + "XTRN.DAT\n", 0), 0u) << term.output;
        EXPECT_NE(term.output.find("that SBBSNODE names (" + board.node_dir + ")"), std::string::npos);
    }
    {
        FakeTerminal term;
        TempBoard board;
        std::filesystem::remove(board.ctrl + "NODE.DAB");
        EXPECT_EQ(test::run_to_exit([&] { board.init_kit(); }), 1);
        EXPECT_NE(term.output.find("\r\n\aError opening " + board.ctrl + "NODE.DAB\r\n"), std::string::npos);
        EXPECT_NE(term.output.find("control directory of XTRN.DAT line 5: " + board.ctrl), std::string::npos);
    }
    {
        FakeTerminal term;
        TempBoard board;
        std::filesystem::remove(board.data + "USER/NAME.DAT");
        EXPECT_EQ(test::run_to_exit([&] { board.init_kit(); }), 1);
        EXPECT_NE(term.output.find("\r\n\aError opening " + board.data + "USER/NAME.DAT\r\n"), std::string::npos);
        EXPECT_NE(term.output.find("data directory of XTRN.DAT line 6: " + board.data), std::string::npos);
    }
}

// An incomplete drop file is reported whole in one run: every missing line,
// and each host file its empty directory lines leave unfound, after the
// usual texts.
TEST(DropFile, EveryMissingPieceInOneRun) {
    FakeTerminal term;
    TempBoard board;
    // Six lines, of which 5 and 6 are there but empty. That brings out both kinds of report, a
    // missing line and an empty one.
    board.write_drop({"John Caller", "Test Board", "The Sysop", "The Guru", "", ""});
    EXPECT_EQ(test::run_to_exit([&] { board.init_kit(); }), 1);
    const std::string& out = term.output;
    const std::string pieces[] = {
        board.node_dir + "XTRN.DAT ends after line 6: lines 1 to 31 must be present.\n",
        "  missing: line 7, number of nodes\n",
        "  missing: line 8, node number\n",
        "  missing: line 17, user number\n",
        "  missing: line 31, modem status address\n",
        "\r\n\aError opening NODE.DAB\r\n",
        "  XTRN.DAT line 5, the control directory, is empty.\n",
        "\r\n\aError opening USER/NAME.DAT\r\n",
        "  XTRN.DAT line 6, the data directory, is empty.\n",
    };
    size_t at = 0;
    for (const std::string& p : pieces) {
        const size_t found = out.find(p, at);
        ASSERT_NE(found, std::string::npos) << "in order: " << test::printable(p) << "\n" << test::printable(out);
        // The next search begins behind the piece just found. The pieces must therefore come in
        // this order, and none can be matched by the text of an earlier one.
        at = found + p.size();
    }
    EXPECT_EQ(out.find("missing: line 6"), std::string::npos);
}

// The length is found from where the first line of USER/NAME.DAT ends. CR LF after 25 characters
// means 25; a longer record, or a file too short to tell, means 30.
TEST(DropFile, NameLengthProbe) {
    for (auto [bytes, expected] : std::vector<std::pair<std::string, int>>{{std::string(25, 'x') + "\r\n", 25},
                                                                           {std::string(30, 'x') + "\r\n", 30},
                                                                           {"short", 30}}) {
        FakeTerminal term;
        TempBoard board;
        board.write_file(board.data + "USER/NAME.DAT", bytes);
        board.init_kit();
        EXPECT_EQ(name_len, expected);
    }
}

TEST(DropFile, LowerCaseHostFiles) {
    FakeTerminal term;
    DropFileOptions opt;
    // Set before the board is built, because the board creates its files from these options.
    opt.lower_case_names = true;
    TempBoard board(opt);
    board.init_kit();
    EXPECT_STREQ(user_name, "John Caller");
    EXPECT_GE(nodefile, 0);
}

// The handler sets the flag and nothing else, so the program goes on and deals with the break at a
// place of its choosing.
TEST(Break, SigintOnlyRaisesAborted) {
    FakeTerminal term;
    TempBoard board;
    board.init_kit();
    aborted = 0;
    // Must come before the signal. With the default action in force, SIGINT would end the whole
    // test program.
    plat::terminal_init();
    // raise comes back only after the handler has run, so the flag can be read at once.
    raise(SIGINT);
    EXPECT_EQ(aborted, 1);
}

}  // namespace
