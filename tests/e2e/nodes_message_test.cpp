// Two doors on one board: a node message typed on node 1 with Ctrl-P
// reaches the caller on node 2; the node list with Ctrl-U.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/nodes.h"
#include "tests/support/e2e_board.h"

namespace {

using test::E2EBoard;
using test::PtySession;

// NODE.DAB with both sample callers in use, running an external program:
// John Caller (user 2) on node 1, Mary Smith (user 3) on node 2.
node_record record_of(const E2EBoard& board, unsigned node) {
    std::string all = board.read("ctrl/NODE.DAB");
    if (all.size() < node * NODE_RECORD_LEN) return {};
    return node_from_bytes(reinterpret_cast<const uint8_t*>(all.data()) + (node - 1) * NODE_RECORD_LEN);
}

// The last row of the screen that holds text, and its number.
int last_text_row(const PtySession& s) {
    for (int r = 24; r >= 1; --r)
        if (!s.row(r).empty()) return r;
    return 0;
}

TEST(NodesE2E, MessageFromNodeOneShowsOnNodeTwo) {
    E2EBoard board;
    board.both_nodes_in_use();
    // The sysop lets node messages show where the account question is
    // displayed: the display file carries the ^AS code.
    board.write("door/accountq.msg", "\x01S" + board.read("door/accountq.msg"));

    auto one = board.start({}, 1);
    auto two = board.start({}, 2);
    ASSERT_TRUE(one->wait_text("(y/N) ?")) << one->screen();
    ASSERT_TRUE(two->wait_text("(y/N) ?")) << two->screen();
    one->settle();

    // Node 1: Ctrl-P at the first question; the other node is listed and
    // is the default.
    one->type("\x10");
    ASSERT_TRUE(one->wait_text("Quit [2]:")) << one->screen();
    EXPECT_GT(one->find_row("Node  2: Mary Smith running external program locally"), 0) << one->screen();
    one->type("\r");
    ASSERT_TRUE(one->wait_text("Message:")) << one->screen();
    one->type("Lunch at noon?\r");

    // The question's line comes back below the dialogue, and the door goes
    // on waiting for its answer.
    ASSERT_TRUE(one->wait_for([&] {
        int r = last_text_row(*one);
        return r > one->find_row("Message:") && one->row(r).find("(y/N) ?") != std::string::npos;
    })) << one->screen();
    EXPECT_TRUE(one->running());
    EXPECT_EQ(record_of(board, 2).node_flags & NODE_NMSG, NODE_NMSG);

    // Node 2 sees it at its next prompt.
    two->type("y");
    ASSERT_TRUE(two->wait_text("sent you a message:")) << two->screen();
    ASSERT_TRUE(two->wait_text("[Hit a key]")) << two->screen();
    const int from = two->find_row("Node  1: John Caller sent you a message:");
    ASSERT_GT(from, 0) << two->screen();
    const std::string text = two->row(from + 1);
    const size_t col = text.find("Lunch at noon?");
    ASSERT_NE(col, std::string::npos) << two->screen();
    test::Cell cell = two->cell(from + 1, static_cast<int>(col) + 1);
    EXPECT_TRUE(cell.fg == 7 || cell.fg == -1) << cell.fg;  // bright white (after a reset) on blue
    EXPECT_TRUE(cell.bold);
    EXPECT_EQ(cell.bg, 4);
    EXPECT_EQ(record_of(board, 2).node_flags & NODE_NMSG, 0);
    EXPECT_EQ(board.read("data/MSGS/N002.MSG"), "");

    // A key ends the pause and the account question follows.
    two->type(" ");
    ASSERT_TRUE(two->wait_for([&] { return two->row(19).find("(y/N) ?") != std::string::npos; })) << two->screen();
    EXPECT_TRUE(two->running());
}

TEST(NodesE2E, NodeListWithCtrlU) {
    E2EBoard board;
    board.both_nodes_in_use();
    auto one = board.start({}, 1);
    ASSERT_TRUE(one->wait_text("(y/N) ?")) << one->screen();
    one->settle();
    one->type("\x15");
    ASSERT_TRUE(one->wait_text("Node  2: Mary Smith")) << one->screen();
    one->settle();
    const int r1 = one->find_row("Node  1: John Caller running external program locally");
    const int r2 = one->find_row("Node  2: Mary Smith running external program locally");
    EXPECT_GT(r1, 0) << one->screen();
    EXPECT_EQ(r2, r1 + 1) << one->screen();
    EXPECT_EQ(one->cell(r1, 1).fg, 7);   // "Node  1: " bright white
    EXPECT_EQ(one->cell(r1, 10).fg, 2);  // the name bright green
    EXPECT_TRUE(one->cell(r1, 10).bold);
    EXPECT_NE(one->row(last_text_row(*one)).find("(y/N) ?"), std::string::npos) << one->screen();

    // The question still takes its answer: no, and the door ends after the
    // abort screen's pause.
    one->type("n");
    ASSERT_TRUE(one->wait_text("[Hit a key]")) << one->screen();
    one->type(" ");
    EXPECT_EQ(one->wait_exit(), 1);
}

}  // namespace
