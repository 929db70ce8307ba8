// sequence.num and the database-full refusal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>

#include "ckorval/dayopen.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "ckorval/sequence.h"
#include "doorkit/doorvars.h"
#include "platform/sysio.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::FakeTerminal;

// A board with the kit started for node 1, as a caller's session has it.
struct Session {
    // Members are built in this order and before the constructor's body. The terminal double
    // resets the door's state, so the node number is set after it or it would be lost; ABORTED.1
    // takes its ending from that number.
    test::TempBoard board;
    FakeTerminal term;
    Session() {
        board.init_kit();
        std::snprintf(node_number_text, sizeof node_number_text, "1");
    }
    bool exists(const char* name) const {
        struct stat st;
        return ::stat((board.door + "/" + name).c_str(), &st) == 0;
    }
};

TEST(ReadSequence, NumberFromTheFirstLine) {
    struct Case {
        const char* file;  // nullptr: no file
        int trans;
    } cases[] = {
        {nullptr, 1},         {"", 1},     {"0", 1},      {" \r\n", 1},
        {"abc\r\n", 1},       {"-3", 1},   {"7 \r\n", 7}, {"24", 24},
        {"12\r\n99\r\n", 12}, {"5abc", 5}, {"\t9", 1},
    };
    for (const Case& c : cases) {
        Session s;
        // An empty string still makes a file, of no bytes; only nullptr leaves it out, and then
        // the read itself must create an empty one.
        if (c.file) s.board.write_file("sequence.num", c.file);
        read_sequence();
        EXPECT_EQ(trans, c.trans) << (c.file ? c.file : "(none)");
        EXPECT_EQ(std::string(cur().seq_no), std::to_string(c.trans));
        EXPECT_TRUE(s.exists("sequence.num"));
        EXPECT_EQ(s.board.read_file("sequence.num"), c.file ? c.file : "") << "reading never changes the file";
    }
}

TEST(ReadSequence, TwentyFifthIsRefusedWithTheNotice) {
    // The last value is far beyond a 32-bit int and must still count as full, not wrap round to a
    // small number.
    for (const char* full : {"25", "25 \r\n", "99999999999999"}) {
        Session s;
        s.board.write_file("sequence.num", full);
        // One blank for the notice's pause and one for the abort screen's.
        s.term.type("  ");
        EXPECT_EQ(test::run_to_exit([] { read_sequence(); }), 1) << full;
        EXPECT_EQ(s.board.read_file("sequence.num"), full);
        EXPECT_EQ(s.board.read_file("ABORTED.1"), "aborted\r\n");
        const std::string notice = s.board.read_file(s.board.data + "MSGS/0001.MSG");
        EXPECT_EQ(notice, database_full_notice());
        // The octal escape \1 stops before the letter; written as \x01b it would take in the b and
        // become one other character.
        EXPECT_NE(notice.find("User \1bJohn Caller \1wTried to process a Check"), std::string::npos);
        EXPECT_NE(s.term.output.find("The Database has reached its maximum record length"), std::string::npos);
        EXPECT_NE(s.term.output.find("Message Sent to Sysop"), std::string::npos);
    }
}

TEST(ReadSequence, TwentyFourLetsOneMoreRun) {
    Session s;
    s.board.write_file("sequence.num", "24");
    read_sequence();
    EXPECT_EQ(trans, 24);
    // Stores trans + 1, so 24 is the last number a caller can get and the 25 left behind refuses
    // the next session.
    write_sequence();
    EXPECT_EQ(s.board.read_file("sequence.num"), "25");
    s.term.type("  ");
    EXPECT_EQ(test::run_to_exit([] { read_sequence(); }), 1);
}

TEST(ReadSequence, TransmissionRunCountsAndIsNeverRefused) {
    struct Case {
        const char* file;
        int trans;
    } cases[] = {{"25", 24}, {"99", 24}, {"3", 2}, {"", 0}};
    for (const Case& c : cases) {
        Session s;
        // Set after the Session, whose terminal double would put it back to its start value.
        process = 1;
        s.board.write_file("sequence.num", c.file);
        // -1 means read_sequence returned without ending the run. The number is one less than a
        // caller would get, 3 giving 2 and an empty file 1 - 1 = 0, and is held at 24 for 99.
        EXPECT_EQ(test::run_to_exit([] { read_sequence(); }), -1) << c.file;
        EXPECT_EQ(trans, c.trans) << c.file;
        EXPECT_FALSE(s.exists("ABORTED.1"));
    }
}

TEST(ReadSequence, UnreadableFileTakesTheAbortPath) {
    Session s;
    ASSERT_EQ(::mkdir("sequence.num", 0700), 0);  // opens, but cannot be read
    s.term.type("    ");
    EXPECT_EQ(test::run_to_exit([] { read_sequence(); }), 1);
    EXPECT_EQ(s.board.read_file("ABORTED.1"), "aborted\r\n");
    struct stat st;
    // A rename or write over the name would leave a plain file here, so the type shows that the
    // abort path stored nothing.
    ASSERT_EQ(::stat("sequence.num", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "nothing was stored in its place";
    EXPECT_NE(s.term.output.find("SEQUENCE.NUM"), std::string::npos);
}

TEST(WriteSequence, StoresTheNextNumberAtomically) {
    Session s;
    s.board.write_file("SEQUENCE.NUM", "3");  // another spelling is the same file
    read_sequence();
    EXPECT_TRUE(write_sequence());
    EXPECT_EQ(s.board.read_file("SEQUENCE.NUM"), "4");
    // The write must go to the spelling already there; a second file in lower case would leave two
    // counters.
    EXPECT_FALSE(s.exists("sequence.num"));

    // A failed rename (a full disk, a crash) keeps the old number.
    plat::sys().rename = [](const char*, const char*) { return -1; };
    EXPECT_FALSE(write_sequence());
    // The replaced rename is shared by the whole process, so it is put back before anything else
    // runs.
    plat::reset_sys();
    EXPECT_EQ(s.board.read_file("SEQUENCE.NUM"), "4");
}

}  // namespace
