// The node list as callers at level 50 and 90 see it, and the reaction to
// this node's own flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "doorkit/doorvars.h"
#include "doorkit/nodes.h"
#include "tests/doorkit/nodes_fixture.h"

namespace {

using test::in_use;
using test::NodeBoard;
using test::printable;

// Takes the record by value, so a row can adjust the result of in_use without touching another
// row. The error count comes before the detail, unlike the field order a reader may expect. The
// default status marks the record as in use, so a row built from an empty record must pass its own
// status.
node_record with(node_record r, uint8_t errors, uint16_t detail = 0, uint8_t status = NODE_INUSE) {
    r.node_errors = errors;
    r.node_detail = detail;
    r.node_status = status;
    return r;
}

// Two external programs known to the board, as the drop file lists them.
void two_programs() {
    // A record's node_detail counts these from 1: detail 1 is xtrn[0] and detail 2 is xtrn[1].
    // Detail 0 means the program menu, and a detail above total_xtrns gives the general wording.
    xtrn = static_cast<char**>(std::malloc(2 * sizeof(char*)));
    xtrn[0] = strdup("Trade Wars");
    // strdup gives a writable copy, which the table test below needs because it changes this name
    // in place.
    xtrn[1] = strdup("KORVAL");
    total_xtrns = 2;
}

// The position in the list is the node number, starting at 1. User 2 is John Caller, 3 is Mary
// Smith and 1 is The Sysop. The detail 810 on node 5 is minutes after midnight: 13 * 60 + 30,
// shown as 01:30 pm.
std::vector<node_record> sample_board() {
    return {
        in_use(2),                                           // this node
        with(in_use(3, 1, 2400, NODE_ANON | NODE_MSGW), 2),  // anonymous
        with(in_use(1, 20), 0, 0, NODE_QUIET),               // hidden
        node_record{},                                       // idle
        with(in_use(3, NODE_DLNG, 9600, NODE_POFF | NODE_INTR), 1, 810),
        with(in_use(7, NODE_XTRN), 0, 2),  // user beyond NAME.DAT
    };
}

// The same board as a caller at level 50 and one at level 90 see it.
TEST(WhosOnline, AsLevel50And90SeeIt) {
    // At level 50 the quiet node 3 is left out, the anonymous user has no name and errors are not
    // shown. At level 90 all three appear. The idle node 4 is in neither list.
    struct Case {
        int level;
        bool listself;
        uint8_t last_before, last_after;
        // Counts the other nodes listed and not the caller's own, even when listself shows it:
        // four lines but a count of 3 at level 50.
        int count;
        const char* list;
    } cases[] = {
        {50, true, 0, 2, 3,
         "\n"
         "Node  1: John Caller at main menu locally\n"
         "Node  2: UNKNOWN USER reading messages at 2400bps (M)\n"
         "Node  5: Mary Smith downloading at 9600bps ETA 01:30 pm (P)\n"
         "Node  6: UNKNOWN USER running KORVAL locally\n"},
        {90, false, 5, 5, 4,
         "\n"
         "Node  2: Mary Smith reading messages at 2400bps (M) [A] 2 errors\n"
         "Node  3: The Sysop performing sysop activities locally [Q]\n"
         "Node  5: Mary Smith downloading at 9600bps ETA 01:30 pm (P) [I] 1 error\n"
         "Node  6: UNKNOWN USER running KORVAL locally\n"},
    };
    for (const Case& c : cases) {
        NodeBoard nb(sample_board(), 6, 1, c.level);
        two_programs();
        lastnodemsg = c.last_before;
        EXPECT_EQ(whos_online(c.listself), c.count) << c.level;
        EXPECT_EQ(nb.term.take(), c.list) << c.level;
        EXPECT_EQ(lastnodemsg, c.last_after) << c.level;  // the first listed, unless one was set
    }
}

TEST(WhosOnline, OnlyThisNode) {
    NodeBoard nb({in_use(2)}, 3);
    // The caller's own line is printed but not counted, so the notice that nobody else is active
    // still follows it, and lastnodemsg stays 0.
    EXPECT_EQ(whos_online(true), 0);
    EXPECT_EQ(nb.term.take(), "\nNode  1: John Caller at main menu locally\nNo other active nodes.\r\n");
    EXPECT_EQ(lastnodemsg, 0);
}

// A NODE.DAB with fewer records than the board has nodes: the missing ones
// are reported and skipped.
TEST(WhosOnline, ShortNodeFile) {
    // The board has four nodes but the file holds two records, so nodes 3 and 4 each give one
    // error line. Node 2 is still listed and counted.
    NodeBoard nb({in_use(2), in_use(3)}, 4, 1, 50, false, 2);
    EXPECT_EQ(whos_online(false), 1);
    EXPECT_EQ(nb.term.take(),
              "\nNode  2: Mary Smith at main menu locally\n"
              "\aError unlocking and reading NODE.DAB\r\n"
              "\aError unlocking and reading NODE.DAB\r\n");
}

// The errors show in blinking bright red on an ANSI terminal.
TEST(WhosOnline, ErrorCountInBlinkingRed) {
    NodeBoard nb;
    user_misc = 3;
    user_level = 95;
    // The expected escape codes depend on the attribute in force at the start. From 7, bold alone
    // is enough for the label, and a reset must then drop the bold before the green text.
    curatr = 7;
    printnodedat(4, with(node_record{}, 3, 0, NODE_WFC));
    EXPECT_EQ(printable(nb.term.take()),
              printable("\x1b[1mNode  4: \x1b[0m\x1b[32mWaiting for call\x1b[5m\x1b[1m\x1b[31m 3 errors\n"));
}

// Download details are minutes of the day, and large ones wrap: 65535 less 45 days of 1440 minutes
// leaves 735, which is 12:15 pm. For chat, the low byte is the channel: 0x0105 and 0x2005 both
// show 5, but only the first gets a star.
TEST(PrintNodeDat, StatusActivityAndFlags) {
    struct Case {
        node_record rec;
        int level;
        const char* line;  // after "Node  1: "
    } cases[] = {
        {node_record{}, 50, "Waiting for call"},
        {with({}, 0, 0, NODE_LOGON), 50, "At logon prompt"},
        {with({}, 0, 0, NODE_NEWUSER), 50, "New user applying for access Locally"},
        {with(in_use(0, 0, 2400), 0, 0, NODE_NEWUSER), 50, "New user applying for access at 2400bps"},
        {with(in_use(3), 0, 0, NODE_QUIET), 50, "Waiting for call"},
        {with({}, 0, 0, NODE_OFFLINE), 50, "Offline"},
        {with({}, 0, 0, NODE_NETTING), 50, "Networking"},
        {with({}, 0, 0, NODE_EVENT_WAITING), 50, "Waiting for all nodes to become inactive"},
        {with({}, 0, 0, NODE_EVENT_RUNNING), 50, "Running external event"},
        {with({}, 0, 3, NODE_EVENT_LIMBO), 50, "Waiting for node 3 to finish external event"},
        {with({}, 0, 0, 12), 50, ""},
        {in_use(3, 2), 50, "Mary Smith reading mail locally"},
        {in_use(3, 7, 300), 50, "Mary Smith posting auto-message at 300bps"},
        {in_use(3, 15), 50, "Mary Smith logging on locally"},
        {in_use(3, 16), 50, "Mary Smith in local chat with The Sysop locally"},
        {in_use(3, NODE_MCHT), 50, "Mary Smith in multinode global chat channel locally"},
        {with(in_use(3, NODE_MCHT), 0, 5), 50, "Mary Smith in multinode chat channel 5 locally"},
        {with(in_use(3, NODE_MCHT), 0, 0x0105), 50, "Mary Smith in multinode chat channel 5* locally"},
        {with(in_use(3, NODE_MCHT), 0, 0x2005), 50, "Mary Smith in multinode chat channel 5 locally"},
        {in_use(3, 18), 50, "Mary Smith chatting with The Guru locally"},
        {in_use(3, 21), 50, "Mary Smith transferring QWK packet locally"},
        {with(in_use(3, 22), 0, 4), 50, "Mary Smith in private chat with node 4 locally"},
        {with(in_use(3, 23), 0, 4), 50, "Mary Smith paging node 4 for private chat locally"},
        {with(in_use(3, 24), 0, 2), 50, "Mary Smith retrieving from device #2 locally"},
        {in_use(3, 99), 50, "Mary Smith 99 locally"},
        {in_use(3, NODE_XTRN), 50, "Mary Smith at external program menu locally"},
        {with(in_use(3, NODE_XTRN), 0, 1), 50, "Mary Smith running Trade Wars locally"},
        {with(in_use(3, NODE_XTRN), 0, 3), 50, "Mary Smith running external program locally"},
        {with(in_use(3, NODE_DLNG), 0, 750), 50, "Mary Smith downloading locally ETA 12:30 pm"},
        {with(in_use(3, NODE_DLNG), 0, 30), 50, "Mary Smith downloading locally ETA 12:30 am"},
        {with(in_use(3, NODE_DLNG), 0, 1439), 50, "Mary Smith downloading locally ETA 11:59 pm"},
        {with(in_use(3, NODE_DLNG), 0, 65535), 50, "Mary Smith downloading locally ETA 12:15 pm"},
        {in_use(3, 0, 0, 0x003A), 50, "Mary Smith at main menu locally (ALMP)"},
        {in_use(3, 0, 0, NODE_NMSG | 0x03C5), 50, "UNKNOWN USER at main menu locally (M)"},
        {in_use(3, 0, 0, 0x03C5), 90, "Mary Smith at main menu locally [AIRUED]"},
        {with(in_use(3, 0, 0, 0x03C5), 0, 0, NODE_QUIET), 90, "Mary Smith at main menu locally [AIRUQED]"},
        {in_use(0), 50, "UNKNOWN USER at main menu locally"},
    };
    NodeBoard nb;
    two_programs();
    // No row of the table runs program 2, so clearing its name affects only the check after the
    // loop.
    std::strcpy(xtrn[1], "");
    for (const Case& c : cases) {
        user_level = static_cast<uint8_t>(c.level);
        // Starts each row from the same line count, so its output does not depend on how many
        // lines earlier rows printed.
        lncntr = 0;
        printnodedat(1, c.rec);
        std::string out = nb.term.take();
        // Only an in-use record looks up the user's name. The new-user row also has user 0 but
        // prints no such report.
        if (c.rec.node_user == 0 && c.rec.node_status == NODE_INUSE) {
            // username(0) reports the zero number before the name is shown.
            EXPECT_EQ(printable(out),
                      printable(std::string("Node  1: \ausername: called with zero usernumber\r\n") + c.line + "\n"));
            continue;
        }
        EXPECT_EQ(printable(out), printable(std::string("Node  1: ") + c.line + "\n"));
    }
    // An external program whose name is empty.
    printnodedat(1, with(in_use(3, NODE_XTRN), 0, 2));
    // Detail 2 is within total_xtrns, so here the cleared name leads to the general wording;
    // detail 3 in the table gets it by being out of range.
    EXPECT_EQ(nb.term.take(), "Node  1: Mary Smith running external program locally\n");
}

// Whatever a record holds, its line is one line: every status, every
// activity, every detail of the external-program and chat activities.
TEST(PrintNodeDat, AnyRecordGivesOneLine) {
    NodeBoard nb;
    two_programs();
    user_level = 90;
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned v = 0; v < 256; ++v) {
        // The first record varies the status with every flag bit set, the second varies the
        // activity and puts v in both bytes of the detail (5 gives 0x0505), and the third varies
        // the program number, mostly beyond the two that exist.
        for (node_record r :
             {with(in_use(3, 0, 0, 0xFFFF), 255, 0xFFFF, static_cast<uint8_t>(v)),
              with(in_use(65535, static_cast<uint8_t>(v), 65535, 0xFFFF), 1, static_cast<uint16_t>(v << 8 | v)),
              with(in_use(3, NODE_XTRN), 0, static_cast<uint16_t>(v))}) {
            lncntr = 0;
            printnodedat(255, r);
            const std::string out = nb.term.take();
            ASSERT_EQ(out.rfind("Node 255: ", 0), 0u) << v;
            // The first newline must also be the last character, which rules out both a missing
            // line end and a second line.
            ASSERT_EQ(out.find('\n'), out.size() - 1) << v << printable(out);
        }
    }
}

TEST(NodeSync, MessagesThenInterruption) {
    NodeBoard nb({in_use(2, 0, 0, NODE_MSGW | NODE_INTR | NODE_NMSG)}, 2);
    nb.board->write_file(nb.msgs_dir() + "0002.MSG", "Short one.\r\n");
    nb.board->write_file(nb.msgs_dir() + "N001.MSG", "Node one.\r\n");
    // One key for each of the two pauses, typed ahead so that neither has to wait.
    nb.term.type("xy");
    int code = test::run_to_exit([] { nodesync(); });
    EXPECT_EQ(code, 0);
    // The prompt is 12 characters with its trailing space, and each is wiped by backspace, space,
    // backspace once a key arrives.
    const char* hit = "[Hit a key] \b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b";
    EXPECT_EQ(printable(nb.term.take()),
              printable(std::string("\nShort one.\r\n\r\n") + hit + "Node one.\r\n\r\n" + hit));
    // Both message flags are cleared in the file once the messages are shown, while the interrupt
    // flag is still set after the exit.
    EXPECT_EQ(nb.on_disk(1).node_flags, NODE_INTR);
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "0002.MSG"), "");
    EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "N001.MSG"), "");
}

TEST(NodeSync, NothingToDo) {
    NodeBoard nb({in_use(2, 0, 0, NODE_POFF)}, 2);
    // Here -1 means that nodesync returned normally, where the interrupted session above ended
    // with exit code 0. NODE_POFF alone causes no output and no exit.
    EXPECT_EQ(test::run_to_exit([] { nodesync(); }), -1);
    EXPECT_EQ(nb.term.take(), "");
}

}  // namespace
