// The start-up check of KORVAL.CFG: a caller's session and /M never run the
// dialogue and never go on with a configuration that cannot serve.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ckorval/config_check.h"
#include "ckorval/doorstate.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::FakeTerminal;

// Twelve lines with one of them replaced.
std::string cfg_with(int line, const std::string& value) {
    std::vector<std::string> lines = {"12345", "1",   "", "", "Shop", "F", "T", "1", "C:\\BBS\\DATA\\MAIL",
                                      "Y",     "EST", "Y"};
    if (line >= 1) lines[line - 1] = value;
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// The file is a std::string because the binary case holds NUL bytes, which a plain C string would
// end at. The fault list must be complete: its size is compared as well as its texts.
struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> faults;  // a piece of each fault text, in order
};

TEST(ConfigurationFaults, EachUnservableSettingNamesItsLine) {
    // The nine-digit merchant ID has no fault because the value is cut to five characters,
    // "12345", before it is judged. User 4 is refused only because the test board's user file does
    // not reach that far, while user 1 of the defaults is there.
    const Case cases[] = {
        {"usable", cfg_with(0, ""), {}},
        {"empty merchant", cfg_with(1, ""), {"KORVAL.CFG line 1: the merchant ID \"\" is not 1 to 5"}},
        {"blank in merchant", cfg_with(1, "1 2"), {"line 1: the merchant ID \"1 2\""}},
        {"punctuation", cfg_with(1, "12-45"), {"line 1:"}},
        {"nine digits cut to five", cfg_with(1, "123456789"), {}},
        {"guarantee lower case", cfg_with(6, "t"), {"line 6: the check guarantee option \"t\" is not T or F"}},
        {"verify empty", cfg_with(7, ""), {"line 7: the check verify option \"\" is not T or F"}},
        {"user 0", cfg_with(8, "0"), {"line 8: the maintenance user number 0 names no user"}},
        {"user negative", cfg_with(8, "-4"), {"line 8: the maintenance user number -4"}},
        {"user beyond NAME.DAT", cfg_with(8, "4"), {"line 8: the maintenance user 4 is not in "}},
        {"empty base", cfg_with(9, ""), {"line 9: the message base path is empty"}},
        {"empty file", "", {"line 1:", "line 6:", "line 7:", "line 8:", "line 9:"}},
        {"binary",
         std::string("\x01\x02\xff\r\n\x00\x00", 7),
         {"line 1: the merchant ID \"???\"", "line 6:", "line 7:", "line 8:", "line 9:"}},
    };
    for (const Case& c : cases) {
        // A new board for each case, so no KORVAL.CFG from the case before can be read.
        test::TempBoard board;
        FakeTerminal term;
        board.init_kit();
        board.write_file("KORVAL.CFG", c.file);
        const std::vector<std::string> got = configuration_faults();
        // The sizes must agree before the loop below, which uses one index for both lists.
        ASSERT_EQ(got.size(), c.faults.size()) << c.what << ": " << (got.empty() ? "" : got[0]);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NE(got[i].find(c.faults[i]), std::string::npos) << c.what << ": " << got[i];
    }
}

TEST(ConfigurationFaults, MissingOrNotARegularFile) {
    struct Place {
        const char* what;
        int (*make)();
        const char* fault;
    };
    // The makers use relative names, so they work only while the board's directory is the current
    // one. The FIFO is spelled in lower case and must still be found as KORVAL.CFG. Opening it the
    // ordinary way would wait for a writer, and the test would hang instead of failing.
    const Place places[] = {
        {"missing", [] { return 0; }, "KORVAL.CFG is missing from the door's directory"},
        {"folder", [] { return ::mkdir("KORVAL.CFG", 0700); }, "KORVAL.CFG is not a regular file"},
        {"FIFO (never blocks)", [] { return ::mkfifo("korval.cfg", 0600); }, "KORVAL.CFG is not a regular file"},
    };
    for (const Place& p : places) {
        test::TempBoard board;
        FakeTerminal term;
        board.init_kit();
        // Each maker returns 0 on success, as mkdir and mkfifo do; a place that could not be made
        // would prove nothing about the check.
        ASSERT_EQ(p.make(), 0) << p.what;
        const std::vector<std::string> got = configuration_faults();
        ASSERT_EQ(got.size(), 1u) << p.what;
        EXPECT_NE(got[0].find(p.fault), std::string::npos) << p.what << ": " << got[0];
    }
}

TEST(RequireConfigure, ACallerIsTurnedAwayAndTheSysopTold) {
    test::TempBoard board;
    FakeTerminal term;
    board.init_kit();
    // The node number becomes the ending of the abort flag, ABORTED.1, looked for below.
    std::snprintf(node_number_text, sizeof node_number_text, "1");
    term.type("  ");  // the two pauses
    // run_to_exit gives the exit code, or -1 when the function simply returns. A caller's session
    // ends with 1, the transmission run in the next test with 2.
    EXPECT_EQ(test::run_to_exit([] { require_configure(); }), 1);
    EXPECT_NE(term.output.find("This check payment door is not set up yet."), std::string::npos);
    EXPECT_EQ(term.output.find("Merchant ID"), std::string::npos) << "no dialogue in front of a caller";
    struct stat st;
    EXPECT_NE(::stat("KORVAL.CFG", &st), 0) << "a caller's session never writes KORVAL.CFG";
    EXPECT_EQ(::stat("ABORTED.1", &st), 0) << "the abort path leaves its flag";
    const std::string notice = board.read_file(board.data + "MSGS/0001.MSG");
    EXPECT_NE(notice.find("KORVAL.CFG is missing"), std::string::npos) << notice;
    EXPECT_NE(notice.find("John Caller"), std::string::npos) << notice;
}

TEST(RequireConfigure, TheTransmissionRunLogsEachFaultAndSendsNothing) {
    test::TempBoard board;
    FakeTerminal term;
    board.init_kit();
    board.write_file("KORVAL.CFG", cfg_with(1, ""));
    board.write_file("DAILY.DBF", "x");
    // process selects the transmission run. It is a global that outlives the test, so it goes back
    // to 0 straight after the call.
    process = 1;
    EXPECT_EQ(test::run_to_exit([] { require_configure(); }), 2);
    process = 0;
    EXPECT_NE(term.output.find(
                  "KORVAL.CFG line 1: the merchant ID \"\" is not 1 to 5 letters or digits - nothing sent"),
              std::string::npos)
        << test::printable(term.output);
    const std::string log = board.read_file("QUVSEND.LOG");
    // rfind with position 0 matches only at the very start, so the fault has to open the log.
    EXPECT_EQ(log.rfind("Not Sent-------------------[KORVAL.CFG line 1:", 0), 0u) << log;
    EXPECT_NE(board.read_file(board.data + "MSGS/0001.MSG").find("KORVAL.CFG line 1:"), std::string::npos);
    // The waiting checks must still be there byte for byte, since nothing was sent.
    EXPECT_EQ(board.read_file("DAILY.DBF"), "x");
}

TEST(RequireConfigure, AUsableFileLetsTheRunGoOn) {
    test::TempBoard board;
    FakeTerminal term;
    board.init_kit();
    board.write_file("KORVAL.CFG", cfg_with(0, ""));
    // Drops whatever the set-up printed, so that the empty output expected below is that of
    // require_configure alone.
    term.output.clear();
    EXPECT_EQ(test::run_to_exit([] { require_configure(); }), -1);
    // The check also leaves the settings loaded; the run goes on with them.
    EXPECT_STREQ(mer_id, "12345");
    EXPECT_EQ(term.output, "");
}

}  // namespace
