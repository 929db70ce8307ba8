// The transmission run: the day's name, copy and archives, the log, the
// transmission program's status, and the /M follow-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ckorval/archive.h"
#include "ckorval/doorstate.h"
#include "ckorval/entry.h"
#include "ckorval/sendrun.h"
#include "ckorval/forward.h"
#include "ckorval/record.h"
#include "ckorval/transmit.h"
#include "doorkit/doorvars.h"
#include "platform/process.h"
#include "platform/sysio.h"
#include "tests/support/transmit_files.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

namespace fs = std::filesystem;
using test::daily_dbf_bytes;
using test::zip_member_names;

const std::string kSend = std::string(CKORVAL_BIN_DIR) + "/sendquv";

// A /M run on a temporary board whose loaded table holds `count`
// transactions, the last entered on 12/07, for merchant 12345.
class Transmit : public ::testing::Test {
protected:
    test::TempBoard board;
    test::FakeTerminal term;
    std::string daily;

    void SetUp() override {
        user_misc = 3;  // a colour ANSI caller: the attribute codes take effect
        ::unsetenv("SENDQUV_STATUS");
        ::unsetenv("SENDQUV_OUTBOX");
        ::setenv("CKORVAL_SEND", kSend.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SENDQUV_STATUS");
        ::unsetenv("CKORVAL_SEND");
    }

    void day(int count, const char* merchant = "12345", const std::string& file = "DAILY.DBF") {
        for (int i = 1; i <= count; ++i) {
            set_field(recbuff[i].entry_date, "94  1207");
            set_field(recbuff[i].trans_id, std::to_string(i).c_str());
        }
        trans = static_cast<int16_t>(count);
        set_field(mer_id, merchant);
        daily = daily_dbf_bytes(count, merchant);
        board.write_file(file, daily);
        board.write_file("SEQUENCE.NUM", std::to_string(count + 1));
    }

    bool exists(const std::string& name) const { return fs::exists(board.door + "/" + name); }
    std::string read(const std::string& name) const { return board.read_file(board.door + "/" + name); }
    std::string log() const { return exists("QUVSEND.LOG") ? read("QUVSEND.LOG") : ""; }
    std::string outbox(const std::string& name) const { return board.root + "/outbox/" + name; }

    // The run's code, or 1000 + the exit code when it ended the program;
    // status gets the transmission program's.
    int16_t status = 0;
    int run() {
        int result = 0;
        int code = test::run_to_exit([&] { result = send_to_quv(&status); });
        return code >= 0 ? 1000 + code : result;
    }
};

int unzip(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/unzip");
    return plat::run_program(args);
}

// Extracts member from archive into a fresh directory and returns its bytes.
std::string extract(const test::TempBoard& board, const std::string& archive, const std::string& member) {
    std::string dir = board.root + "/x" + std::to_string(std::rand());
    fs::create_directories(dir);
    EXPECT_EQ(unzip({"-qo", archive, member, "-d", dir}), 0) << archive << " " << member;
    return board.read_file(dir + "/" + member);
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(TransmitName, PiecesOfTheBaseName) {
    struct Case {
        const char* entry_date;
        const char* trans_id;
        const char* merchant;
        int trans;
        const char* filespec;
        bool merchant_ok;
    } cases[] = {
        {"94  1207", "4", "12345", 4, "C7412345", true},
        {"94  1207", "10", "12345", 10, "C7A12345", true},
        {"94  1207", "24", "12345", 24, "C7O12345", true},
        {"94  0131", "35", "A1b2", 24, "1VZA1b2", true},
        {"94  1301", "4", "12345", 4, "1412345", true},   // month 13 adds nothing
        {"94  1200", "4", "12345", 4, "C412345", true},   // day 00 adds nothing
        {"94  12", "4", "12345", 4, "C412345", true},     // date ends after the month
        {"94  1207", "04", "12345", 4, "C712345", true},  // count compared exactly
        {"94  1207", "36", "12345", 4, "C712345", true},
        {"94  1207", "4", "123  ", 4, "C74123", true},  // column padding dropped
        {"94  1207", "4", "12 45", 4, "C7412 45", false},
        {"94  1207", "4", "1/345", 4, "C741/345", false},
        {"94  1207", "4", "", 4, "C74", false},
        {"94  1207", "4", "12345", 0, "12345", true},   // no loaded transaction
        {"94  1207", "4", "12345", 25, "12345", true},  // beyond the table
        {"94  1207", "4", "12345", -1, "12345", true},
    };
    for (const Case& c : cases) {
        test::FakeTerminal term;
        for (trans_rec& r : recbuff) {
            set_field(r.entry_date, c.entry_date);
            set_field(r.trans_id, c.trans_id);
        }
        set_field(mer_id, c.merchant);
        trans = static_cast<int16_t>(c.trans);
        EXPECT_EQ(build_filespec(), c.merchant_ok) << c.merchant;
        EXPECT_STREQ(filespec, c.filespec) << c.entry_date << " " << c.trans_id << " " << c.trans;
    }
}

TEST_F(Transmit, SuccessfulRunPacksSendsAndLogs) {
    day(4);
    uint64_t start_ms = term.time_ms;
    ASSERT_EQ(run(), 0) << test::printable(term.output);

    EXPECT_STREQ(filespec, "C7412345");
    // No pause is taken while the day's files are held.
    EXPECT_EQ(term.time_ms - start_ms, 0u);
    // The screen texts, in order.
    std::string shown = test::visible(term.output);
    size_t at = 0;
    for (const std::string& text :
         std::vector<std::string>{"\r\nTotal Transactions to process = 4\r\n", "\r\nProcessing C7412345.ZIP\r\n",
                                  "\r\nADDING C7412345.ZIP to QUV_SENT.ZIP\r\n", "SENDING C7412345.ZIP",
                                  "\r\nCOMMAND LINE = " + kSend + " C7412345.ZIP", "\r\nRETURNED STATUS=0\r\n",
                                  "DEL C7412345.DBF\r\n", "DEL C7412345.ZIP\r\n"}) {
        size_t found = shown.find(text, at);
        ASSERT_NE(found, std::string::npos) << test::printable(text) << " in " << test::printable(shown);
        at = found + text.size();
    }

    // The day's files are gone; the archive was delivered and kept in the
    // cumulative archive.
    for (const char* gone : {"C7412345.dbf", "C7412345.ZIP", "DAILY.DBF", "SEQUENCE.NUM"})
        EXPECT_FALSE(exists(gone)) << gone;
    ASSERT_TRUE(fs::exists(outbox("C7412345.ZIP")));
    EXPECT_EQ(unzip({"-tq", outbox("C7412345.ZIP")}), 0);
    EXPECT_EQ(zip_member_names(outbox("C7412345.ZIP")), std::vector<std::string>{"C7412345.DBF"});
    EXPECT_EQ(extract(board, outbox("C7412345.ZIP"), "C7412345.DBF"), daily);

    const std::string cumulative = board.door + "/QUV_SENT.ZIP";
    EXPECT_EQ(unzip({"-tq", cumulative}), 0);
    EXPECT_EQ(zip_member_names(cumulative), std::vector<std::string>{"C7412345.ZIP"});
    std::string inner = extract(board, cumulative, "C7412345.ZIP");
    EXPECT_EQ(inner, board.read_file(outbox("C7412345.ZIP")));
    EXPECT_EQ(mode_of(cumulative), 0600u);

    // As DOS echo appends them: text, blank, CR LF; the brackets in column
    // 28. The day is recorded as being sent before the program runs and as
    // sent after, by its archive and the digest of its records.
    std::string lines = log();
    std::vector<std::string> got;
    for (size_t p = 0; p < lines.size();) {
        size_t e = lines.find("\r\n", p);
        ASSERT_NE(e, std::string::npos) << test::printable(lines);
        got.push_back(lines.substr(p, e - p));
        p = e + 2;
    }
    ASSERT_EQ(got.size(), 5u) << test::printable(lines);
    EXPECT_EQ(got[0].substr(0, 28), "Start Time-----------------[");
    EXPECT_EQ(got[1].substr(0, 41), "Sending--------------------[C7412345.ZIP ");
    EXPECT_EQ(got[1].size(), 41u + 32 + 2);
    EXPECT_EQ(got[2], "Sent-----------------------[" + got[1].substr(28));
    EXPECT_EQ(got[3], "Transactions Sent----------[4] ");
    EXPECT_EQ(got[4].substr(0, 28), "End Time-------------------[");
    for (const std::string& l : got) EXPECT_EQ(l.substr(l.size() - 2), "] ") << l;
}

TEST_F(Transmit, LetterCountsAndTheProgramFoundInAnyCase) {
    ::unsetenv("CKORVAL_SEND");
    fs::copy_file(kSend, board.door + "/send.exe");
    day(10);
    ASSERT_EQ(run(), 0) << test::printable(term.output);
    EXPECT_NE(test::visible(term.output).find("COMMAND LINE = SEND.EXE C7A12345.ZIP"), std::string::npos);
    EXPECT_TRUE(fs::exists(outbox("C7A12345.ZIP")));
    EXPECT_NE(log().find("Transactions Sent----------[10] \r\n"), std::string::npos);
}

TEST_F(Transmit, FailedTransmissionKeepsEverythingAndLogsTheCause) {
    ::setenv("SENDQUV_STATUS", "5", 1);
    day(24);
    ASSERT_EQ(run(), 7);
    EXPECT_EQ(status, 5);
    EXPECT_NE(test::visible(term.output).find("\r\nRETURNED STATUS=5\r\n"), std::string::npos);
    EXPECT_EQ(test::visible(term.output).find("DEL "), std::string::npos);
    EXPECT_EQ(read("DAILY.DBF"), daily);
    EXPECT_EQ(read("C7O12345.dbf"), daily);
    ASSERT_TRUE(exists("C7O12345.ZIP"));
    EXPECT_EQ(extract(board, board.door + "/C7O12345.ZIP", "C7O12345.DBF"), daily);
    for (const char* f : {"C7O12345.dbf", "C7O12345.ZIP", "QUV_SENT.ZIP"})
        EXPECT_EQ(mode_of(board.door + "/" + f), 0600u) << f;
    EXPECT_EQ(zip_member_names(board.door + "/QUV_SENT.ZIP"), std::vector<std::string>{"C7O12345.ZIP"});
    // The start, the day being sent, its failure (it may be sent again) and the cause.
    std::string lines = log();
    EXPECT_EQ(lines.rfind("Start Time-----------------[", 0), 0u) << test::printable(lines);
    EXPECT_NE(lines.find("\r\nSending--------------------[C7O12345.ZIP "), std::string::npos) << test::printable(lines);
    EXPECT_NE(lines.find("\r\nSend Failed----------------[C7O12345.ZIP "), std::string::npos) << test::printable(lines);
    EXPECT_NE(lines.find("\r\nNot Sent-------------------[" + kSend + " returned status 5] \r\n"), std::string::npos)
        << test::printable(lines);
    EXPECT_FALSE(fs::exists(outbox("C7O12345.ZIP")));
}

// A transmission program that is missing or cannot be run is found before
// anything is made, and named in the sysop's words.
TEST_F(Transmit, ProgramThatCannotRunIsNamed) {
    ::unsetenv("CKORVAL_SEND");
    struct Case {
        const char* what;
        fs::perms perms;  // SEND.EXE's; none: no file
        std::string said;
    } cases[] = {
        {"missing", fs::perms::none, "SEND.EXE not found in " + board.door},
        {"not executable", fs::perms::owner_read | fs::perms::owner_write, "SEND.EXE is not executable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        term.clear();
        fs::remove(board.door + "/SEND.EXE");
        if (c.perms != fs::perms::none) {
            fs::copy_file(kSend, board.door + "/SEND.EXE");
            fs::permissions(board.door + "/SEND.EXE", c.perms);
        }
        day(4);
        EXPECT_EQ(run(), 6);
        EXPECT_NE(test::visible(term.output).find("Error " + c.said), std::string::npos)
            << test::printable(term.output);
        EXPECT_NE(log().find("Not Sent-------------------[" + c.said + "] \r\n"), std::string::npos) << log();
        EXPECT_NE(transmit_notes().find(c.said), std::string::npos);
        EXPECT_FALSE(exists("C7412345.ZIP"));
        EXPECT_EQ(read("DAILY.DBF"), daily);
    }
}

TEST_F(Transmit, StopsBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        const char* merchant;
        bool daily_file;
        const char* line;
    } cases[] = {
        {"no daily file", "12345", false, "Error daily.DBF Does not exist!"},
        {"merchant with a slash", "../x", true, "Error The Merchant ID must be letters and digits - nothing sent\r\n"},
        {"merchant with a blank inside", "1 345", true, "Error The Merchant ID must be letters and digits"},
        {"no merchant", "", true, "Error The Merchant ID must be letters and digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempBoard b;
        test::FakeTerminal t;
        user_misc = 3;
        set_field(recbuff[4].entry_date, "94  1207");
        set_field(recbuff[4].trans_id, "4");
        set_field(mer_id, c.merchant);
        trans = 4;
        if (c.daily_file) b.write_file("DAILY.DBF", daily_dbf_bytes(4, "12345"));
        EXPECT_EQ(send_to_quv(), c.daily_file ? kRunDayDamaged : kRunNothingToSend);
        EXPECT_NE(test::visible(t.output).find(c.line), std::string::npos) << test::printable(t.output);
        // Nothing but the day's file itself, and the failure's line in the log.
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(b.door)) files.push_back(e.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files,
                  (c.daily_file ? std::vector<std::string>{"DAILY.DBF", "QUVSEND.LOG"} : std::vector<std::string>{}));
        EXPECT_FALSE(fs::exists(b.root + "/outbox"));
    }
}

TEST_F(Transmit, CopyThatCannotBeWrittenStopsTheRun) {
    // A full disk: the copy's rename into place fails.
    day(4);
    plat::sys().rename = [](const char*, const char*) {
        errno = ENOSPC;
        return -1;
    };
    int result = run();
    plat::reset_sys();
    EXPECT_EQ(result, 5);
    EXPECT_NE(test::visible(term.output).find("Error Unable to copy daily.DBF to C7412345.dbf\r\n"), std::string::npos)
        << test::printable(term.output);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(board.door)) files.push_back(e.path().filename());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"DAILY.DBF", "QUVSEND.LOG", "SEQUENCE.NUM"}));
}

// The door's own directory full: nothing can be written there, the log
// line included, and the sysop's report says so besides the cause.
TEST_F(Transmit, AFullDoorDirectoryIsToldInTheReport) {
    day(4);
    plat::sys().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const int result = run();
    plat::reset_sys();
    EXPECT_EQ(result, 5);
    EXPECT_EQ(log(), "");
    EXPECT_EQ(read("DAILY.DBF"), daily);
    msg_text text;
    text.clear();
    build_report_text(text, -1);
    const std::string report = test::visible(std::string(text.data(), text.size()));
    EXPECT_NE(report.find("Unable to copy daily.DBF to C7412345.dbf"), std::string::npos) << report;
    EXPECT_NE(report.find("QUVSEND.LOG could not be written"), std::string::npos) << report;
}

TEST_F(Transmit, ArchiveThatCannotBeMadeStopsTheRun) {
    // A directory in the archive's place: the error line names the archive,
    // the log the cause, and nothing is sent.
    day(4);
    fs::create_directory(board.door + "/C7412345.ZIP");
    EXPECT_EQ(run(), 5);
    std::string shown = test::visible(term.output);
    EXPECT_NE(shown.find("Error C7412345.ZIP Does not exist!"), std::string::npos) << test::printable(shown);
    EXPECT_EQ(shown.find("ADDING"), std::string::npos);
    EXPECT_FALSE(exists("QUV_SENT.ZIP"));
    EXPECT_EQ(log().rfind("Not Sent-------------------[C7412345.ZIP Does not exist!", 0), 0u) << log();
    EXPECT_FALSE(fs::exists(outbox("C7412345.ZIP")));
}

TEST_F(Transmit, CumulativeArchiveKeepsEveryEarlierArchive) {
    // Three runs of one day with the same count: the first two fail, the
    // third succeeds; each one's archive stays in QUV_SENT.ZIP.
    std::vector<std::string> sent;
    for (int round = 0; round < 3; ++round) {
        if (round < 2) ::setenv("SENDQUV_STATUS", "1", 1);
        else ::unsetenv("SENDQUV_STATUS");
        day(4);
        daily += std::string(1, static_cast<char>('a' + round));  // a different file each time
        board.write_file("DAILY.DBF", daily);
        int expect = round < 2 ? 7 : 0;
        ASSERT_EQ(run(), expect) << test::printable(term.output);
        sent.push_back(daily);
    }
    const std::string cumulative = board.door + "/QUV_SENT.ZIP";
    EXPECT_EQ(unzip({"-tq", cumulative}), 0);
    const std::vector<std::string> names{"C7412345.ZIP", "C7412345.Z01", "C7412345.Z02"};
    ASSERT_EQ(zip_member_names(cumulative), names);
    for (size_t i = 0; i < names.size(); ++i) {
        std::string inner = extract(board, cumulative, names[i]);
        std::string path = board.root + "/inner" + std::to_string(i) + ".zip";
        board.write_file(path, inner);
        EXPECT_EQ(extract(board, path, "C7412345.DBF"), sent[i]) << names[i];
    }
    EXPECT_NE(
        test::visible(term.output).find("C7412345.ZIP is in QUV_SENT.ZIP already; this one is kept as C7412345.Z02"),
        std::string::npos);
}

// A damaged QUV_SENT.ZIP is never overwritten and never stops the run: it
// is kept under the first free QUV_SENT.BAD, .BA1, ... name, a new
// cumulative archive is started, the day is sent, and the report says so.
TEST_F(Transmit, DamagedCumulativeArchiveIsKeptAsideAndANewOneStarted) {
    const std::string junk = "this is not an archive\r\n";
    struct Case {
        std::vector<std::string> taken;  // names already there, each kept as it is
        const char* kept_as;
    } cases[] = {
        {{}, "QUV_SENT.BAD"},
        {{"QUV_SENT.BAD"}, "QUV_SENT.BA1"},
        {{"QUV_SENT.BAD", "QUV_SENT.BA1", "QUV_SENT.BA2"}, "QUV_SENT.BA3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kept_as);
        test::TempBoard b;
        test::FakeTerminal t;
        day(4);
        b.write_file("DAILY.DBF", daily);
        b.write_file("QUV_SENT.ZIP", junk);
        for (const std::string& n : c.taken) b.write_file(n, "earlier " + n);
        int result = 0;
        ASSERT_EQ(test::run_to_exit([&] { result = send_to_quv(); }), -1) << test::printable(t.output);
        EXPECT_EQ(result, 0) << test::printable(t.output);
        EXPECT_EQ(b.read_file(b.door + "/" + c.kept_as), junk);
        for (const std::string& n : c.taken) EXPECT_EQ(b.read_file(b.door + "/" + n), "earlier " + n);
        EXPECT_EQ(zip_member_names(b.door + "/QUV_SENT.ZIP"), std::vector<std::string>{"C7412345.ZIP"});
        EXPECT_TRUE(fs::exists(b.root + "/outbox/C7412345.ZIP"));
        const std::string said = std::string("QUV_SENT.ZIP could not be read; it is kept as ") + c.kept_as +
                                 " and a new QUV_SENT.ZIP was started";
        EXPECT_NE(test::visible(t.output).find(said), std::string::npos) << test::printable(t.output);
        msg_text text;
        text.clear();
        build_report_text(text, 0);
        EXPECT_NE(test::visible(std::string(text.data(), text.size())).find(said), std::string::npos)
            << test::printable(std::string(text.data(), text.size()));
    }
}

// A transmission program that runs past CKORVAL_SEND_LIMIT seconds is
// stopped: the day's files and archives kept, the day's outcome unknown (it
// may have gone out), the log and the report telling why.
TEST_F(Transmit, ProgramPastItsTimeLimitIsStopped) {
    ::setenv("SENDQUV_SLEEP", "60", 1);
    ::setenv("CKORVAL_SEND_LIMIT", "1", 1);
    day(4);
    const auto started = std::chrono::steady_clock::now();
    const int result = run();
    const auto took = std::chrono::steady_clock::now() - started;
    ::unsetenv("SENDQUV_SLEEP");
    ::unsetenv("CKORVAL_SEND_LIMIT");
    EXPECT_EQ(result, 8) << test::printable(term.output);
    EXPECT_EQ(status, -1);
    EXPECT_LT(took, std::chrono::seconds(20));
    const std::string said = kSend + " was stopped after 1 s";
    EXPECT_NE(test::visible(term.output).find(said), std::string::npos) << test::printable(term.output);
    EXPECT_EQ(read("DAILY.DBF"), daily);
    EXPECT_TRUE(exists("C7412345.ZIP"));
    EXPECT_EQ(log().find("Send Failed"), std::string::npos) << test::printable(log());
    EXPECT_NE(log().find("Not Sent-------------------[" + said), std::string::npos) << test::printable(log());
    EXPECT_FALSE(fs::exists(outbox("C7412345.ZIP")));
    msg_text text;
    text.clear();
    build_report_text(text, -1);
    EXPECT_NE(test::visible(std::string(text.data(), text.size())).find(said), std::string::npos)
        << test::printable(std::string(text.data(), text.size()));
}

// The limit comes from CKORVAL_SEND_LIMIT in seconds; anything that is not
// a positive number leaves the 15 minutes.
TEST(TransmitLimit, SendLimitFromTheEnvironment) {
    struct Case {
        const char* value;  // nullptr: unset
        unsigned seconds;
    } cases[] = {{nullptr, 900}, {"", 900},   {"60", 60},   {"1", 1},
                 {"0", 900},     {"-5", 900}, {"12x", 900}, {"99999999999999999999", 900}};
    for (const Case& c : cases) {
        if (c.value) ::setenv("CKORVAL_SEND_LIMIT", c.value, 1);
        else ::unsetenv("CKORVAL_SEND_LIMIT");
        EXPECT_EQ(send_limit_seconds(), c.seconds) << (c.value ? c.value : "unset");
    }
    ::unsetenv("CKORVAL_SEND_LIMIT");
}

TEST_F(Transmit, EmptyCumulativeArchiveIsStartedAfresh) {
    // An empty QUV_SENT.ZIP holds nothing to keep: it does not stop the run.
    day(4);
    board.write_file("QUV_SENT.ZIP", "");
    ASSERT_EQ(run(), 0) << test::printable(term.output);
    EXPECT_EQ(unzip({"-tq", board.door + "/QUV_SENT.ZIP"}), 0);
    EXPECT_EQ(zip_member_names(board.door + "/QUV_SENT.ZIP"), std::vector<std::string>{"C7412345.ZIP"});
}

TEST_F(Transmit, LowerCaseFilesOfADosBoard) {
    // The day's file and an old archive spelled in lower case: the file is
    // found, and the archive is made under the name the program is given.
    ::setenv("SENDQUV_STATUS", "5", 1);
    day(4, "12345", "daily.dbf");
    board.write_file("c7412345.zip", "old");
    ASSERT_EQ(run(), 7);
    EXPECT_TRUE(exists("C7412345.ZIP"));
    EXPECT_FALSE(exists("c7412345.zip"));
    EXPECT_EQ(read("C7412345.dbf"), daily);
}

// The /M follow-up: after a success the day's file and the counter are gone,
// after a failure both stay; the exit code tells which.
TEST_F(Transmit, FollowUpDeletesTheDayOnlyAfterSuccess) {
    for (bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "success" : "failure");
        if (ok) ::unsetenv("SENDQUV_STATUS");
        else ::setenv("SENDQUV_STATUS", "255", 1);
        day(4);
        term.clear();
        EXPECT_EQ(test::run_to_exit([] { return run_transmission(); }), ok ? 0 : 7) << test::printable(term.output);
        std::string shown = test::visible(term.output);
        EXPECT_EQ(exists("DAILY.DBF"), !ok);
        EXPECT_EQ(exists("SEQUENCE.NUM"), !ok);
        EXPECT_EQ(shown.find("Your Transactions have been processed and archived") != std::string::npos, ok);
        EXPECT_EQ(shown.find("Your Transactions could not be processed.") != std::string::npos, !ok);
    }
}

}  // namespace
