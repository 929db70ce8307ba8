// The real door started as a host starts it, in a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/e2e_board.h"

namespace {

namespace fs = std::filesystem;
using test::E2EBoard;
using test::PtySession;

TEST(Entry, WithoutNodeDirectoryPrintsUsage) {
    E2EBoard board;
    PtySession s({test::bin_path("ckorval")}, board.door(), {{"SBBSNODE", ""}});
    EXPECT_EQ(s.wait_exit(), 1);
    EXPECT_EQ(s.raw(), "Usage: " + test::bin_path("ckorval") +
                           " [node directory] [/C | /M | /V]\r\r\n"
                           "\r\r\nThe host starts the door with SBBSNODE (the node directory holding XTRN.DAT)\r\r\n"
                           "and SBBSNNUM (the node number) set; without SBBSNODE the node directory is\r\r\n"
                           "taken from the first argument that is not a switch.  --help tells more.\r\r\n");
}

// A host on Linux spells its files in lower case.
void lower_case_host_files(const E2EBoard& b) {
    fs::rename(b.node_dir(1) + "XTRN.DAT", b.node_dir(1) + "xtrn.dat");
    fs::rename(b.root + "/ctrl/NODE.DAB", b.root + "/ctrl/node.dab");
    fs::rename(b.root + "/data/USER", b.root + "/data/user");
    fs::rename(b.root + "/data/user/NAME.DAT", b.root + "/data/user/name.dat");
}

TEST(Entry, WelcomeScreen) {
    E2EBoard board;
    lower_case_host_files(board);
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("KIT Version")) << s->screen();
    s->settle();

    // The board name in bright yellow on light grey, centred on row 4.
    const std::string name = "CKORVAL Sample Board";
    const int col = 40 - static_cast<int>(name.size()) / 2;
    EXPECT_EQ(s->row(4).substr(col - 1, name.size()), name) << s->screen();
    for (int c = col; c < col + static_cast<int>(name.size()); ++c) {
        test::Cell cell = s->cell(4, c);
        EXPECT_EQ(cell.fg, 3) << c;
        EXPECT_TRUE(cell.bold) << c;
        EXPECT_EQ(cell.bg, 7) << c;
    }
    // The version line at row 8, column 25.
    EXPECT_EQ(s->row(8).substr(24, 29), "VERSION 1.2b KIT Version 2.32");
    EXPECT_EQ(s->cell(8, 25).bg, 7);
    EXPECT_EQ(s->cell(8, 33).fg, 0);  // the version in black

    // The first question waits at row 19, column 63.
    EXPECT_NE(s->row(19).find("(y/N) ?"), std::string::npos) << s->screen();
    EXPECT_TRUE(s->running());
}

TEST(Entry, StaleAbortFlagIsRemovedAtStart) {
    E2EBoard board;
    board.write("door/ABORTED.1", "aborted \r\n");
    auto s = board.start({"/v"});
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_FALSE(board.exists("door/ABORTED.1"));
}

TEST(Entry, CtrlCAtTheFirstQuestionIsTheAnswerNo) {
    E2EBoard board;
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("(y/N) ?"));
    s->type("\x03");
    ASSERT_TRUE(s->wait_text("[Hit a key]")) << s->screen();  // the abort screen
    s->type("x");
    EXPECT_EQ(s->wait_exit(), 1);
}

TEST(Entry, SigintOnlyRaisesAborted) {
    E2EBoard board;
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("(y/N) ?"));
    s->settle(100);
    kill(s->pid(), SIGINT);
    // The question takes the interruption as its answer No: the session is
    // abandoned through its own path, not killed by the signal.
    ASSERT_TRUE(s->wait_text("[Hit a key]")) << s->screen();
    s->type("x");
    EXPECT_EQ(s->wait_exit(), 1);
}

// A caller who hangs up before a check is stored has abandoned the session:
// whatever runs after the door must not take it for a payment.
TEST(Entry, HangupBeforeAStoredCheckEndsAsAbandoned) {
    E2EBoard board;
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("(y/N) ?"));
    s->hangup();
    EXPECT_EQ(s->wait_exit(), 1);
    EXPECT_EQ(board.read("door/ABORTED.1"), "aborted\r\n");
}

// Temporary copies of the day's files left by killed writers (all the
// day's accounts in them) go when the next session starts; other files and
// a living writer's copy stay.
TEST(Entry, SessionStartSweepsStaleTemporaries) {
    E2EBoard board;
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string gone[] = {"door/DAILY.DBF.tmp" + std::to_string(dead),
                                "door/sequence.num.tmp" + std::to_string(dead)};
    const std::string kept[] = {"door/DAILY.DBF.tmp" + std::to_string(::getpid()), "door/DAILY.DBF.old"};
    for (const std::string& f : gone) board.write(f, "copy");
    for (const std::string& f : kept) board.write(f, "copy");
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("(y/N) ?"));
    for (const std::string& f : gone) EXPECT_FALSE(board.exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(board.exists(f)) << f;
}

}  // namespace
