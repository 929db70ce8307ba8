// Node messages: the message files and their flags, and the dialogue's
// choices of whom a caller may send to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "doorkit/doorvars.h"
#include "doorkit/input.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "doorkit/nodes.h"
#include "platform/share.h"
#include "platform/sysio.h"
#include "tests/doorkit/nodes_fixture.h"

namespace {

namespace fs = std::filesystem;
using test::in_use;
using test::NodeBoard;
using test::printable;

node_record quiet(uint16_t user, uint16_t flags = 0) {
    node_record r = in_use(user, 1, 0, flags);
    r.node_status = NODE_QUIET;
    return r;
}

TEST(ShortMessage, AppendsAndFlagsEveryNodeOfTheUser) {
    // Mary Smith (user 3) is on node 2 and, hidden, on node 3.
    NodeBoard nb({in_use(2), in_use(3), quiet(3), node_record{}}, 4);
    ASSERT_TRUE(putsmsg(1, "For the sysop.\r\n"));
    ASSERT_TRUE(putsmsg(1, "Again.\r\n"));
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "0001.MSG"), "For the sysop.\r\nAgain.\r\n");
    for (unsigned n = 1; n <= 4; ++n) EXPECT_EQ(nb.on_disk(n).node_flags, 0) << n;

    ASSERT_TRUE(putsmsg(3, "Hi Mary\r\n"));
    EXPECT_EQ(nb.on_disk(1).node_flags, 0);
    EXPECT_EQ(nb.on_disk(2).node_flags, NODE_MSGW);
    EXPECT_EQ(nb.on_disk(3).node_flags, NODE_MSGW);
    EXPECT_EQ(nb.on_disk(4).node_flags, 0);
    EXPECT_EQ(nb.term.take(), "");
}

TEST(ShortMessage, ShownEmptiedAndFlagCleared) {
    for (uint8_t activity : {uint8_t(NODE_MAIN), uint8_t(NODE_XFER), uint8_t(NODE_XTRN)}) {
        NodeBoard nb({in_use(2, activity, 0, NODE_MSGW | NODE_POFF)}, 2);
        ASSERT_TRUE(putsmsg(2, "^AhOne.\r\n"_a));
        ASSERT_TRUE(putsmsg(2, "Two.\r\n"));
        getsmsg(2);
        const std::string lf = activity == NODE_XTRN ? "" : "\n";
        EXPECT_EQ(nb.term.take(), lf + "One.\r\nTwo.\r\n");
        EXPECT_EQ(nb.on_disk(1).node_flags, NODE_POFF);
        EXPECT_TRUE(fs::exists(nb.msgs_dir() + "0002.MSG"));
        EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "0002.MSG"), "");
        getsmsg(2);  // nothing more
        EXPECT_EQ(nb.term.take(), "");
    }
}

TEST(NodeMessage, AppendsFlagsAndShows) {
    NodeBoard nb({in_use(2), in_use(3), node_record{}}, 3);
    ASSERT_TRUE(putnmsg(2, "First\r\n"));
    ASSERT_TRUE(putnmsg(2, "Second\r\n"));
    ASSERT_TRUE(putnmsg(3, "To nobody\r\n"));
    EXPECT_EQ(nb.on_disk(2).node_flags, NODE_NMSG);
    EXPECT_EQ(nb.on_disk(3).node_flags, 0);  // not in use: the file only
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "N002.MSG"), "First\r\nSecond\r\n");
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "N003.MSG"), "To nobody\r\n");

    // Node 1's own: the flag is cleared even when there is no file.
    nb.write_nodes({in_use(2, 0, 0, NODE_NMSG | NODE_AOFF), in_use(3), node_record{}});
    getnmsg();
    EXPECT_EQ(nb.on_disk(1).node_flags, NODE_AOFF);
    EXPECT_EQ(nb.term.take(), "");
    nb.board->write_file(nb.msgs_dir() + "N001.MSG", "Hello one\r\n");
    getnmsg();
    EXPECT_EQ(nb.term.take(), "Hello one\r\n");
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "N001.MSG"), "");
}

// A file too big to be read in one piece is reported and left as it is.
TEST(NodeMessage, BigFileIsLeftAlone) {
    NodeBoard nb({in_use(2, 1, 0, NODE_MSGW | NODE_NMSG)}, 2);
    const std::string big(32768, 'x');
    nb.board->write_file(nb.msgs_dir() + "0002.MSG", big);
    nb.board->write_file(nb.msgs_dir() + "N001.MSG", big);
    getsmsg(2);
    EXPECT_EQ(nb.term.take(), "\aError reading 32768 bytes from " + nb.msgs_dir() + "0002.MSG\r\n");
    EXPECT_EQ(nb.on_disk(1).node_flags, NODE_MSGW | NODE_NMSG);
    getnmsg();
    EXPECT_EQ(nb.term.take(), "Couldn't read 32768 bytes from " + nb.msgs_dir() + "N001.MSG\r\n");
    EXPECT_EQ(nb.on_disk(1).node_flags, NODE_MSGW);
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "0002.MSG"), big);
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "N001.MSG"), big);

    // One byte less is one piece.
    nb.board->write_file(nb.msgs_dir() + "N001.MSG", big.substr(1));
    getnmsg();
    EXPECT_EQ(nb.term.take().size(), big.size() - 1);
}

// A host on Linux spells its files in lower case: its files are found, and
// new ones take its spelling.
TEST(NodeMessage, LowerCaseHost) {
    NodeBoard nb({in_use(2), in_use(3)}, 2, 1, 50, true);
    nb.board->write_file(nb.msgs_dir() + "n002.msg", "Old\r\n");
    ASSERT_TRUE(putnmsg(2, "New\r\n"));
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "n002.msg"), "Old\r\nNew\r\n");
    ASSERT_TRUE(putsmsg(3, "Hi\r\n"));
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "0003.msg"), "Hi\r\n");
    EXPECT_FALSE(fs::exists(nb.msgs_dir() + "0003.MSG"));
    // An upper-case file in the lower-case directory is the same message file.
    nb.board->write_file(nb.msgs_dir() + "N001.MSG", "Yours\r\n");
    getnmsg();
    EXPECT_EQ(nb.term.take(), "Yours\r\n");
}

// A folder whose own name and files mix case: every file is found in the
// spelling it has, and a new one is made once and found again.
TEST(NodeMessage, MixedCaseFolder) {
    NodeBoard nb({in_use(2), in_use(3)}, 2);
    const std::string dir = nb.board->data + "Msgs/";
    fs::rename(nb.msgs_dir(), dir);
    nb.board->write_file(dir + "n002.Msg", "Old\r\n");
    nb.board->write_file(dir + "0002.mSG", "For you\r\n");
    nb.board->write_file(dir + "N001.msg", "Yours\r\n");

    ASSERT_TRUE(putnmsg(2, "New\r\n"));
    EXPECT_EQ(nb.board->read_file(dir + "n002.Msg"), "Old\r\nNew\r\n");
    getsmsg(2);
    EXPECT_NE(nb.term.take().find("For you\r\n"), std::string::npos);
    EXPECT_EQ(nb.board->read_file(dir + "0002.mSG"), "");
    getnmsg();
    EXPECT_NE(nb.term.take().find("Yours\r\n"), std::string::npos);
    EXPECT_EQ(nb.board->read_file(dir + "N001.msg"), "");

    ASSERT_TRUE(putsmsg(3, "A\r\n"));
    ASSERT_TRUE(putsmsg(3, "B\r\n"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string>{"0002.mSG", "0003.MSG", "N001.msg", "n002.Msg"}));
    EXPECT_EQ(nb.board->read_file(dir + "0003.MSG"), "A\r\nB\r\n");
}

TEST(NodeMessage, FailuresAreReported) {
    NodeBoard nb({in_use(2, 1), in_use(3)}, 2);
    const std::string dir = nb.msgs_dir();

    // Writes that fail.
    plat::sys().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_FALSE(putsmsg(3, "Hi\r\n"));
    EXPECT_FALSE(putnmsg(2, "Hey\r\n"));
    plat::reset_sys();
    EXPECT_EQ(nb.term.take(), "\aError writing 4 bytes to " + dir +
                                  "0003.MSG\r\n"
                                  "Error writing 5 bytes to " +
                                  dir + "N002.MSG\r\n");
    EXPECT_EQ(nb.on_disk(2).node_flags, 0);

    // A file another node keeps open: nopen waits, gives up, and says so.
    nb.board->write_file(dir + "0002.MSG", "Held\r\n");
    int held = plat::share_open(dir + "0002.MSG", O_RDWR, plat::Share::DenyAll);
    ASSERT_GE(held, 0);
    getsmsg(2);
    EXPECT_EQ(nb.term.take(),
              "\a\r\nNOPEN: ACCESS DENIED\r\n\a\aError opening " + dir + "0002.MSG for read/write access\r\n");
    ::close(held);

    // No MSGS directory at all.
    fs::remove_all(dir);
    EXPECT_FALSE(putsmsg(3, "Hi\r\n"));
    EXPECT_FALSE(putnmsg(2, "Hey\r\n"));
    EXPECT_EQ(nb.term.take(), "\aError opening/creating " + dir +
                                  "0003.MSG for creat/append access\r\n"
                                  "Couldn't open " +
                                  dir + "N002.MSG for append\r\n");
}

// The board of the dialogue tests: this caller on node 1; Mary Smith on
// node 2, who takes no messages; node 3 hidden; node 4 idle; an anonymous
// caller who takes no messages on node 5.
std::vector<node_record> dialogue_board() {
    return {in_use(2), in_use(3, 0, 0, NODE_POFF), quiet(1), node_record{}, in_use(1, 0, 2400, NODE_ANON | NODE_POFF)};
}

const char kList50[] =
    "\n"
    "Node  2: Mary Smith at main menu locally (P)\n"
    "Node  5: UNKNOWN USER at main menu at 2400bps (P)\n";

std::string prompt(int dflt) {
    return "\r\nNumber of node to send message to, All, or Quit [" + std::to_string(dflt) + "]: ";
}

TEST(NodeMsgDialogue, WhomALevel50CallerCannotReach) {
    struct Case {
        const char* keys;
        const char* echo;  // what getkeys writes back
        const char* said;
    } cases[] = {
        {"3", "3\n", "\r\nNode 3 is not in use.\r\n"},
        {"4", "4\n", "\r\nNode 4 is not in use.\r\n"},
        {"1", "1\n", "\r\nThere's no need to send a message to yourself.\r\n"},
        {"2", "2\n", "\r\nDon't bug Mary Smith.\r\n"},
        {"5", "5\n", "\r\nDon't bug UNKNOWN USER.\r\n"},
        {"\r", "\n", "\r\nDon't bug Mary Smith.\r\n"},  // the default
        {"\x03", "", ""},                               // Ctrl-C takes it too, with output stopped
        {"q", "Q\n", ""},
    };
    for (const Case& c : cases) {
        NodeBoard nb(dialogue_board(), 5);
        nb.term.type(c.keys);
        nodemsg();
        EXPECT_EQ(printable(nb.term.take()), printable(kList50 + prompt(2) + c.echo + c.said)) << c.keys;
    }
}

TEST(NodeMsgDialogue, DefaultIsTheNodeLastChosen) {
    NodeBoard nb(dialogue_board(), 5);
    nb.term.type("5");
    nodemsg();
    EXPECT_EQ(lastnodemsg, 5);
    nb.term.take();
    nb.term.type("\r");
    nodemsg();
    EXPECT_EQ(printable(nb.term.take()), printable(kList50 + prompt(5) + "\n\r\nDon't bug UNKNOWN USER.\r\n"));

    // A node that is no longer in use is not the default any more.
    lastnodemsg = 3;
    nb.term.type("q");
    nodemsg();
    EXPECT_EQ(lastnodemsg, 2);
}

TEST(NodeMsgDialogue, NothingToDo) {
    {
        NodeBoard nb({in_use(2), node_record{}}, 2);
        nodemsg();
        EXPECT_EQ(nb.term.take(), "\nNo other active nodes.\r\n");
    }
    {
        NodeBoard nb(dialogue_board(), 5);
        std::strcpy(user_rest, "AC");
        nodemsg();
        EXPECT_EQ(nb.term.take(), "");
        user_rest[0] = 0;
        nonodemsg = 1;
        nodemsg();
        EXPECT_EQ(nb.term.take(), "");
    }
}

// Whom a message reaches, and the text it carries.
TEST(NodeMsgDialogue, Sending) {
    // 1 this caller; 2 takes no messages; 3 hidden; 4 in use; 5 idle.
    const std::vector<node_record> board = {in_use(2), in_use(3, 0, 0, NODE_POFF), quiet(1), in_use(3), node_record{}};
    const std::string to_you =
        "\a^A_^Aw^AhNode  1: ^AgJohn Caller^An^Ag sent you a message:\r\n^Aw^Ah^A4Hi there^An\r\n"_a;
    const std::string to_all =
        "\a^A_^Aw^AhNode  1: ^AgJohn Caller^An^Ag sent all nodes a message:\r\n^Aw^Ah^A4Hi there^An\r\n"_a;
    struct Case {
        int level;
        const char* keys;
        std::vector<int> reached;  // nodes whose file got the text
        bool all;
    } cases[] = {
        {50, "4Hi there\r", {4}, false}, {90, "2Hi there\r", {2}, false}, {90, "3Hi there\r", {3}, false},
        {90, "5Hi there\r", {5}, false}, {50, "aHi there\r", {4}, true},  {90, "AHi there\r", {2, 3, 4}, true},
        {90, "4\r", {}, false},  // no text, no message
        {90, "A\r", {}, true},
    };
    for (const Case& c : cases) {
        NodeBoard nb(board, 5, 1, c.level);
        nb.term.type(c.keys);
        nodemsg();
        for (int n = 1; n <= 5; ++n) {
            const bool reached = std::find(c.reached.begin(), c.reached.end(), n) != c.reached.end();
            const std::string file = nb.board->read_file(nb.msgs_dir() + "N00" + std::to_string(n) + ".MSG");
            EXPECT_EQ(printable(file), printable(reached ? (c.all ? to_all : to_you) : "")) << c.keys << " node " << n;
            // The flag goes up on the nodes in use that got a message.
            const bool flagged = (nb.on_disk(static_cast<unsigned>(n)).node_flags & NODE_NMSG) != 0;
            EXPECT_EQ(flagged, reached && n != 5) << c.keys << " node " << n;
        }
    }
}

// An anonymous caller's messages name no one.
TEST(NodeMsgDialogue, AnonymousSender) {
    NodeBoard nb({in_use(2, 0, 0, NODE_ANON), in_use(3)}, 2);
    nb.term.type("\rSecret\r");
    nodemsg();
    EXPECT_EQ(printable(nb.board->read_file(nb.msgs_dir() + "N002.MSG")),
              printable("\a^A_^Aw^AhNode  1: ^AgUNKNOWN USER^An^Ag sent you a message:\r\n^Aw^Ah^A4Secret^An\r\n"_a));
    EXPECT_NE(nb.term.take().find("Message: "), std::string::npos);
}

// Hot keys at a key prompt: the node list or the dialogue in between, then
// the line that was on the screen again, in the attribute it began with.
TEST(HotKeys, LineComesBackAfterTheNodeList) {
    NodeBoard nb({in_use(2), in_use(3)}, 2);
    user_misc = 3;
    curatr = 7;
    attr(0x0E);
    bputs("Choice: ");
    nb.term.take();
    nb.term.type("\x15x");
    EXPECT_EQ(getkey(0), 'x');
    EXPECT_EQ(printable(nb.term.take()),
              printable("\n\n"
                        "\x1b[37mNode  1: \x1b[0m\x1b[32m\x1b[1mJohn Caller\x1b[0m\x1b[32m at main menu locally\n"
                        "\x1b[1m\x1b[37mNode  2: \x1b[0m\x1b[32m\x1b[1mMary Smith\x1b[0m\x1b[32m at main menu locally\n"
                        "\n\x1b[0m\x1b[1m\x1b[33mChoice: "));
    EXPECT_EQ(slcnt, 0);
}

// Ctrl-P inside the dialogue that Ctrl-P opened is dropped; Ctrl-U there
// opens the node list. The keys are typed one by one, with a pause between
// them (keys that come together are one burst).
TEST(HotKeys, NestedInTheDialogue) {
    NodeBoard nb({in_use(2), in_use(3)}, 2);
    bputs("Choice: ");
    nb.term.take();
    for (const char* k : {"\x10", "\x10", "\x15", "qz"}) {
        nb.term.type(k);
        nb.term.pause_ms(300);
    }
    EXPECT_EQ(getkey(0), 'z');
    const std::string list = "\nNode  2: Mary Smith at main menu locally\n";
    const std::string all = "\nNode  1: John Caller at main menu locally" + list;
    EXPECT_EQ(printable(nb.term.take()),
              printable("\n" + list + prompt(2) + "\n" + all + "\n" + prompt(2).substr(2) + "Q\n" + "\n" + "Choice: "));
}

// Interruptions nested deeper than the four saved lines: each pause of a
// long node list takes the next Ctrl-U; the fifth and sixth save nothing,
// and the outer lines still come back.
TEST(HotKeys, DeepNestingStaysInsideTheStack) {
    NodeBoard nb({in_use(2), in_use(3), in_use(1)}, 3);
    user_rows = 3;
    bputs("Outer: ");
    nb.term.take();
    for (int k = 0; k < 6; ++k) {
        nb.term.type("\x15");
        nb.term.pause_ms(300);
    }
    nb.term.type(std::string(40, ' ') + "y");
    char k = 0;
    do k = getkey(0);
    while (k == ' ');
    EXPECT_EQ(k, 'y');
    EXPECT_EQ(slcnt, 0);
    const std::string out = nb.term.take();
    EXPECT_NE(out.rfind("Outer: "), std::string::npos);
}

}  // namespace
