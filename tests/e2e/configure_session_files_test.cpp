// The files a caller's session leaves behind when it is abandoned or
// refused, and the log viewer, with the real door in a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e_board.h"

namespace {

using test::E2EBoard;

// Answering No to the first question still leads through a closing screen that waits for a key,
// and then to exit status 1.
TEST(SessionFiles, AbandonedSessionKeepsTheNumberAndLeavesTheFlag) {
    E2EBoard board;
    board.write("door/sequence.num", "7");
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("(y/N) ?")) << s->screen();
    s->type("N");
    ASSERT_TRUE(s->wait_text("Returning to")) << s->screen();
    EXPECT_EQ(s->find_row("Returning to CKORVAL Sample Board"), 10) << s->screen();
    s->type(" ");
    EXPECT_EQ(s->wait_exit(), 1);
    // The file was seeded as a bare 7 and comes back with a space and CRLF: it was rewritten, but
    // the number did not advance.
    EXPECT_EQ(board.read("door/sequence.num"), "7 \r\n");
    EXPECT_EQ(board.read("door/ABORTED.1"), "aborted\r\n");
}

TEST(SessionFiles, FullDatabaseIsRefusedAndTheSysopTold) {
    E2EBoard board;
    board.write("door/sequence.num", "25");
    auto s = board.start();
    ASSERT_TRUE(s->wait_text("maximum record length")) << s->screen();
    ASSERT_TRUE(s->wait_text("[Hit a key]")) << s->screen();
    s->type(" ");
    ASSERT_TRUE(s->wait_text("Returning to")) << s->screen();
    s->type(" ");
    EXPECT_EQ(s->wait_exit(), 1);
    // Still the seeded bytes, without the space and CRLF an abandoned session leaves, so a refusal
    // does not rewrite the number.
    EXPECT_EQ(board.read("door/sequence.num"), "25");
    EXPECT_EQ(board.read("door/ABORTED.1"), "aborted\r\n");
    const std::string notice = board.read("data/MSGS/0001.MSG");
    EXPECT_NE(notice.find("User \1bJohn Caller \1wTried to process a Check and the Database"), std::string::npos)
        << notice;
}

TEST(SessionFiles, ViewerPausesAfterEachRecord) {
    E2EBoard board;
    // Each record ends in \1p, which waits for a key, then \1l, which clears the screen. The octal
    // escape stops at the letter, so each code is byte 1 and that letter.
    const std::string rec1 = "\1hFirst Caller\r\n\1rPlaced the following order on :\1yMon\r\n\1p\1l";
    const std::string rec2 = "\1hSecond Caller\r\n\1rPlaced the following order on :\1yTue\r\n\1p\1l";
    board.write("door/KORVAL.LOG", rec1 + rec2);
    auto s = board.start({"/V"});
    ASSERT_TRUE(s->wait_text("[Hit a key]")) << s->screen();
    EXPECT_GT(s->find_row("First Caller"), 0);
    EXPECT_EQ(s->find_row("Second Caller"), 0) << "the second record waits for a key";
    s->type(" ");
    ASSERT_TRUE(s->wait_text("Second Caller")) << s->screen();
    s->settle();
    EXPECT_EQ(s->find_row("First Caller"), 0) << "the screen was cleared between records";
    // The last record ends in a pause too, so the viewer needs this key before it can exit.
    s->type(" ");
    EXPECT_EQ(s->wait_exit(), 0);
}

}  // namespace
