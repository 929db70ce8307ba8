// The real door on a board whose KORVAL.CFG cannot serve: a caller is
// turned away without the dialogue, /M sends nothing, and both say which
// line to mend.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace {

namespace fs = std::filesystem;
using test::answer;
using test::E2EBoard;

// One way to ruin the configuration. spoil is a plain function pointer, so its lambdas capture
// nothing and reach the files through the board they are given.
struct Case {
    const char* what;
    void (*spoil)(const E2EBoard&);
    const char* fault;  // as the sysop reads it
};

const Case kCases[] = {
    {"missing", [](const E2EBoard& b) { fs::remove(b.door() + "/KORVAL.CFG"); }, "KORVAL.CFG is missing"},
    {"a FIFO in its place",
     [](const E2EBoard& b) {
         // mkfifo fails on a name that exists, so the regular file goes first. Opening a FIFO to
         // read normally blocks until a writer comes, so a door that simply opened it could hang.
         fs::remove(b.door() + "/KORVAL.CFG");
         ::mkfifo((b.door() + "/KORVAL.CFG").c_str(), 0600);
     },
     "KORVAL.CFG is not a regular file"},
    {"empty merchant ID",
     [](const E2EBoard& b) {
         std::string cfg = b.read("door/KORVAL.CFG");
         b.write("door/KORVAL.CFG", cfg.substr(cfg.find("\r\n")));
     },
     "KORVAL.CFG line 1: the merchant ID \"\" is not 1 to 5 letters or digits"},
    {"maintenance user 9",
     [](const E2EBoard& b) {
         // The 9 stands on the eighth line, the number the fault names.
         b.write("door/KORVAL.CFG",
                 "12345\r\n1\r\n\r\n\r\nShop\r\nF\r\nT\r\n9\r\n" + b.root + "/data/MAIL\r\nY\r\nEST\r\nY\r\n");
     },
     "KORVAL.CFG line 8: the maintenance user 9 is not in"},
};

TEST(ConfigRefusal, ACallerIsTurnedAwayAndTheSysopToldWhichLine) {
    for (const Case& c : kCases) {
        E2EBoard board;
        // A known value set beforehand shows that a refused caller does not move the sequence on.
        board.write("door/sequence.num", "3");
        c.spoil(board);
        auto s = board.start();
        answer(*s, "not set up yet", " ");
        answer(*s, "Returning to", " ");
        EXPECT_EQ(s->wait_exit(), 1) << c.what;
        EXPECT_TRUE(board.exists("door/ABORTED.1")) << c.what;
        EXPECT_EQ(board.read("door/sequence.num"), "3") << c.what;
        EXPECT_NE(board.read("data/MSGS/0001.MSG").find(c.fault), std::string::npos) << c.what;
    }
}

TEST(ConfigRefusal, TheTransmissionRunSendsNothingAndLogsWhy) {
    for (const Case& c : kCases) {
        E2EBoard board;
        // The text only has to come through unchanged, which shows that the day's file was neither
        // sent off nor cleared.
        board.write("door/DAILY.DBF", "the day's checks");
        c.spoil(board);
        auto s = board.start({"/M"});
        EXPECT_EQ(s->wait_exit(), 2) << c.what;
        EXPECT_NE(s->raw().find(std::string(c.fault)), std::string::npos) << c.what << "\n" << s->screen();
        // The fault must follow the bracket directly, so it is the logged reason for not sending
        // and not a stray mention.
        EXPECT_NE(board.read("door/QUVSEND.LOG").find(std::string("Not Sent-------------------[") + c.fault),
                  std::string::npos)
            << c.what;
        EXPECT_NE(board.read("data/MSGS/0001.MSG").find(c.fault), std::string::npos) << c.what;
        EXPECT_EQ(board.read("door/DAILY.DBF"), "the day's checks") << c.what;
        EXPECT_TRUE(fs::is_empty(board.root + "/outbox")) << c.what;
    }
}

}  // namespace
