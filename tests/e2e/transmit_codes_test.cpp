// The transmission run's exit code for each cause, with the cause in
// QUVSEND.LOG and in the sysop's report, through the real door.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/forward_e2e.h"
#include "tests/e2e/transmit_e2e.h"

namespace {

namespace fs = std::filesystem;
using test::E2EBoard;

// What the sysop was told: the reports in the base and the notices in user 1's message file.
std::string told(const E2EBoard& board) {
    std::string all;
    // Mail and notices are joined into one string, so a case passes whichever of the two carried
    // the cause, and an empty result means that neither holds anything.
    for (const auto& m : fwde2e::read_all(board.root + "/data/MAIL")) all += m.subj + "\n" + m.text + "\n";
    if (board.exists("data/MSGS/0001.MSG")) all += board.read("data/MSGS/0001.MSG");
    return all;
}

TEST(TransmitCodes, EachCauseHasItsCode) {
    struct Case {
        const char* what;
        // Runs after the day is laid out and before the door starts. It gets the bytes of
        // DAILY.DBF as laid out, so a case can cut them short or take their digest for a log line.
        std::function<void(const E2EBoard&, const std::string& daily)> spoil;
        std::vector<std::pair<std::string, std::string>> env;
        int code;
        // Compared with the start of a line only, because what follows, such as a digest, differs
        // from case to case. The report text may stand anywhere in what the sysop got.
        std::string logged;  // "" for nothing in QUVSEND.LOG
        std::string report;  // "" for no report
    };
    // Each case breaks one thing in an otherwise sendable day, so its code can have no second
    // cause. The damaged day keeps 1500 bytes: the 1025 of the header, one whole record of 435,
    // and 40 bytes of the second record.
    const Case cases[] = {
        {"sent", [](auto&, auto&) {}, {}, 0, "Sent-----------------------[C7412345.ZIP ", "Tranaction Success Report"},
        {"nothing to send", [](auto& b, auto&) { fs::remove(b.door() + "/DAILY.DBF"); }, {}, 0, "", ""},
        {"no configuration",
         [](auto& b, auto&) { fs::remove(b.door() + "/KORVAL.CFG"); },
         {},
         2,
         "Not Sent-------------------[KORVAL.CFG is missing",
         "KORVAL.CFG is missing"},
        {"store lock",
         [](auto& b, auto&) { fs::create_directory(b.door() + "/STORE.LCK"); },
         {},
         3,
         "Store Locked, Not Sent-----[",
         "locked by another node"},
        {"damaged day",
         [](auto& b, auto& d) { b.write("door/DAILY.DBF", d.substr(0, 1500)); },
         {},
         4,
         "Not Sent-------------------[DAILY.DBF is damaged",
         "DAILY.DBF is damaged"},
        {"merchant ID",
         [](auto& b, auto&) { b.write("door/DAILY.DBF", test::daily_dbf_bytes(4, "1/345")); },
         {},
         4,
         "Not Sent-------------------[The Merchant ID must be letters and digits",
         "Merchant ID"},
        {"QUV_SENT.ZIP a folder",
         [](auto& b, auto&) { fs::create_directory(b.door() + "/QUV_SENT.ZIP"); },
         {},
         5,
         "Not Sent-------------------[Unable to add C7412345.ZIP to QUV_SENT.ZIP",
         "Unable to add C7412345.ZIP"},
        {"QUV_SENT.ZIP a FIFO",
         [](auto& b, auto&) { ::mkfifo((b.door() + "/QUV_SENT.ZIP").c_str(), 0600); },
         {},
         5,
         "Not Sent-------------------[Unable to add C7412345.ZIP to QUV_SENT.ZIP",
         "Unable to add C7412345.ZIP"},
        {"log not writable",
         [](auto& b, auto&) { fs::create_directory(b.door() + "/QUVSEND.LOG"); },
         {},
         5,
         "",
         "QUVSEND.LOG"},
        {"program missing",
         [](auto& b, auto&) { fs::remove(b.door() + "/SEND.EXE"); },
         {},
         6,
         "Not Sent-------------------[SEND.EXE not found in ",
         "SEND.EXE not found in "},
        {"not executable",
         [](auto& b, auto&) { fs::permissions(b.door() + "/SEND.EXE", fs::perms::owner_read); },
         {},
         6,
         "Not Sent-------------------[SEND.EXE is not executable] ",
         "SEND.EXE is not executable"},
        {"program fails",
         [](auto&, auto&) {},
         {{"SENDQUV_STATUS", "1"}},
         7,
         "Not Sent-------------------[SEND.EXE returned status 1] ",
         "Your Logon Script is in-valid."},
        {"program stopped",
         [](auto&, auto&) {},
         {{"SENDQUV_SLEEP", "60"}, {"CKORVAL_SEND_LIMIT", "1"}},
         8,
         "Not Sent-------------------[SEND.EXE was stopped after 1 s",
         "SEND.EXE was stopped after 1 s"},
        {"deletion fails",
         [](auto& b, auto&) {
             // The counter becomes a folder with something in it, which a plain file deletion
             // cannot remove. The exec then hands over to the sample program, whose status becomes
             // the script's own, so the transmission succeeds and only the deletion fails: 9, not
             // 7.
             txe2e::script_send(b,
                                "rm -f SEQUENCE.NUM; mkdir -p SEQUENCE.NUM/kept; exec " + txe2e::kSendquv + " \"$1\"");
         },
         {},
         9,
         "Not Deleted----------------[sequence.num could not be deleted",
         "sequence.num could not be deleted"},
        {"outcome unknown",
         [](auto& b, auto& d) {
             // A Sending line with no Sent or Send Failed line after it is what a run cut off in
             // mid-transmission leaves. It must carry this day's digest, or it would speak of some
             // other day.
             b.write("door/QUVSEND.LOG", "Sending--------------------[" + txe2e::day_name(d) + "] \r\n");
         },
         {},
         10,
         "Outcome Unknown------------[C7412345.ZIP ",
         "Ask the service whether it arrived"},
        {"checks stored after a sent day",
         [](auto& b, auto& d) {
             // The log records the four-record day as sent, with the digest of those four records.
             b.write("door/QUVSEND.LOG", "Sent-----------------------[" + txe2e::day_name(d) + "] \r\n");
             // The file now holds five records, so the archive name changes from C7412345.ZIP to
             // C7512345.ZIP. The run has to recognise the first four by their digest and report 5
             // - 4 = 1 check stored after them.
             b.write("door/DAILY.DBF", test::daily_dbf_bytes(5, "12345"));
         },
         {},
         10,
         "Outcome Unknown------------[C7512345.ZIP ",
         "4 checks of a day an earlier run sent; checks stored after them: 1"},
    };
    // Each case on a board of its own, all at once.
    std::vector<std::unique_ptr<E2EBoard>> boards;
    // Declared after the boards and so destroyed before them: no session outlives the board it
    // runs on, even when the test ends early.
    std::vector<std::unique_ptr<test::PtySession>> runs;
    // This loop only starts the runs and the next one waits for them, so the whole table takes
    // about as long as its slowest case, not the sum of all.
    for (const Case& c : cases) {
        boards.push_back(std::make_unique<E2EBoard>());
        const std::string daily = txe2e::lay_out_day(*boards.back());
        // The order matters: laying out the day writes DAILY.DBF and SEQUENCE.NUM and would undo a
        // spoiling done earlier, and the door must not start before the board is spoiled.
        c.spoil(*boards.back(), daily);
        runs.push_back(boards.back()->start({"/M"}, 1, c.env));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case& c = cases[i];
        const E2EBoard& board = *boards[i];
        SCOPED_TRACE(c.what);
        // Waiting comes first, since the log and the reports are complete only once the door has
        // ended. A wrong code does not stop the loop, so the remaining cases are still checked.
        EXPECT_EQ(runs[i]->wait_exit(40000), c.code) << runs[i]->screen();
        const std::vector<std::string> lines = txe2e::log_lines(board);
        if (!c.logged.empty()) {
            bool found = false;
            for (const std::string& l : lines) found = found || l.rfind(c.logged, 0) == 0;
            EXPECT_TRUE(found) << (board.exists("door/QUVSEND.LOG") ? board.read("door/QUVSEND.LOG") : "no log");
        }
        // Holds for "nothing to send" alone. The case whose log is a folder also expects no logged
        // text, but it has code 5 and is judged by its code and report.
        if (c.code == 0 && c.report.empty()) {
            EXPECT_TRUE(lines.empty());
        }
        const std::string said = told(board);
        if (!c.report.empty()) {
            EXPECT_NE(said.find(c.report), std::string::npos) << said;
        } else {
            // Silence is checked exactly: with no day to send, any mail or notice at all is a
            // failure.
            EXPECT_EQ(said, "");
        }
    }
}

}  // namespace
