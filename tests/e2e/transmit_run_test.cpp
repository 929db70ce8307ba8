// The real door's transmission run (/M) on the sample board, with the
// sample transmission program as SEND.EXE delivering into the outbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/e2e/forward_e2e.h"
#include "tests/e2e/transmit_e2e.h"
#include "tests/support/e2e_board.h"
#include "tests/support/transmit_files.h"

namespace {

namespace fs = std::filesystem;
using test::E2EBoard;

using txe2e::lay_out_day;
using txe2e::log_lines;

TEST(TransmitRun, SendsTheDayAndStartsAfresh) {
    E2EBoard board;
    const std::string daily = lay_out_day(board);
    auto s = board.start({"/m"});
    EXPECT_EQ(s->wait_exit(30000), 0) << s->screen();
    EXPECT_GT(s->find_row("RETURNED STATUS=0"), 0) << s->screen();
    EXPECT_GT(s->find_row("Your Transactions have been processed and archived"), 0) << s->screen();
    // The program's own output starts on a line of its own, below the door's.
    const int command_row = s->find_row("COMMAND LINE = SEND.EXE C7412345.ZIP");
    const int program_row = s->find_row("SEND: C7412345.ZIP delivered");
    EXPECT_GT(command_row, 0) << s->screen();
    EXPECT_EQ(program_row, command_row + 1) << s->screen();

    // Delivered, kept in the cumulative archive, and the day begun afresh.
    const std::string sent = board.root + "/outbox/C7412345.ZIP";
    ASSERT_TRUE(fs::exists(sent));
    EXPECT_EQ(plat::run_program({"/usr/bin/unzip", "-tq", sent}), 0);
    const std::string dir = board.root + "/x";
    EXPECT_EQ(plat::run_program({"/usr/bin/unzip", "-qo", sent, "-d", dir}), 0);
    EXPECT_EQ(board.read("x/C7412345.DBF"), daily);
    EXPECT_EQ(test::zip_member_names(board.door() + "/QUV_SENT.ZIP"), std::vector<std::string>{"C7412345.ZIP"});
    for (const char* gone : {"DAILY.DBF", "SEQUENCE.NUM", "C7412345.dbf", "C7412345.ZIP"})
        EXPECT_FALSE(board.exists(std::string("door/") + gone)) << gone;

    std::vector<std::string> lines = log_lines(board);
    ASSERT_EQ(lines.size(), 5u) << board.read("door/QUVSEND.LOG");
    EXPECT_EQ(lines[0].rfind("Start Time-----------------[", 0), 0u);
    EXPECT_EQ(lines[1].rfind("Sending--------------------[C7412345.ZIP ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("Sent-----------------------[C7412345.ZIP ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Transactions Sent----------[4] ");
    EXPECT_EQ(lines[4].rfind("End Time-------------------[", 0), 0u);
}

// True when another process holds the store lock (byte 0 of STORE.LCK).
bool store_locked_elsewhere(const E2EBoard& board) {
    int fd = ::open((board.door() + "/STORE.LCK").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    bool locked = ::fcntl(fd, F_OFD_SETLK, &fl) != 0;
    ::close(fd);
    return locked;
}

TEST(TransmitRun, BusyNumberKeepsTheDay) {
    E2EBoard board;
    const std::string daily = lay_out_day(board);
    auto s = board.start({"/M"}, 1, {{"SENDQUV_STATUS", "5"}});
    // While the archive is about to be sent, no caller can store.
    ASSERT_TRUE(s->wait_text("COMMAND LINE", 20000)) << s->screen();
    EXPECT_TRUE(store_locked_elsewhere(board));
    ASSERT_TRUE(s->wait_text("could not be processed", 20000)) << s->screen();
    EXPECT_FALSE(store_locked_elsewhere(board));
    EXPECT_EQ(s->wait_exit(30000), 7) << s->screen();
    EXPECT_GT(s->find_row("RETURNED STATUS=5"), 0) << s->screen();
    EXPECT_GT(s->find_row("Your Transactions could not be processed."), 0) << s->screen();

    EXPECT_EQ(board.read("door/DAILY.DBF"), daily);
    EXPECT_EQ(board.read("door/SEQUENCE.NUM"), "5");
    EXPECT_EQ(board.read("door/C7412345.dbf"), daily);
    EXPECT_TRUE(board.exists("door/C7412345.ZIP"));
    const std::vector<std::string> lines = log_lines(board);
    ASSERT_EQ(lines.size(), 4u) << board.read("door/QUVSEND.LOG");
    EXPECT_EQ(lines[2].rfind("Send Failed----------------[C7412345.ZIP ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "Not Sent-------------------[SEND.EXE returned status 5] ");
    EXPECT_FALSE(board.exists("outbox/C7412345.ZIP"));

    // The sysop hears of it: the trouble report with the busy explanation.
    const auto msgs = fwde2e::read_all(board.root + "/data/MAIL");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].subj, "Transaction Trouble Report");
    EXPECT_NE(msgs[0].text.find("C7412345.ZIP"), std::string::npos) << msgs[0].text;
    EXPECT_NE(msgs[0].text.find("The number was busy."), std::string::npos) << msgs[0].text;
    EXPECT_NE(msgs[0].text.find("SEND.EXE returned status 5"), std::string::npos) << msgs[0].text;
}

TEST(TransmitRun, WithoutTheDaysFileNothingHappens) {
    E2EBoard board;
    auto s = board.start({"/M"});
    EXPECT_EQ(s->wait_exit(30000), 0) << s->screen();
    EXPECT_GT(s->find_row("daily.DBF Does not exist!"), 0) << s->screen();
    EXPECT_EQ(s->find_row("RETURNED STATUS"), 0) << s->screen();
    for (const char* none : {"door/QUVSEND.LOG", "door/QUV_SENT.ZIP"}) EXPECT_FALSE(board.exists(none)) << none;
    EXPECT_TRUE(fs::is_empty(board.root + "/outbox"));
}

// A transmission program that never ends is stopped at CKORVAL_SEND_LIMIT:
// the day kept, its outcome unknown, the sysop told why.
TEST(TransmitRun, ProgramPastItsLimitIsStoppedAndReported) {
    E2EBoard board;
    const std::string daily = lay_out_day(board);
    auto s = board.start({"/M"}, 1, {{"SENDQUV_SLEEP", "120"}, {"CKORVAL_SEND_LIMIT", "2"}});
    EXPECT_EQ(s->wait_exit(40000), 8) << s->screen();
    EXPECT_GT(s->find_row("RETURNED STATUS=-1"), 0) << s->screen();
    EXPECT_EQ(board.read("door/DAILY.DBF"), daily);
    EXPECT_EQ(board.read("door/SEQUENCE.NUM"), "5");
    EXPECT_FALSE(board.exists("outbox/C7412345.ZIP"));
    const std::vector<std::string> lines = log_lines(board);
    ASSERT_EQ(lines.size(), 3u) << board.read("door/QUVSEND.LOG");
    EXPECT_EQ(lines[2].rfind("Not Sent-------------------[SEND.EXE was stopped after 2 s", 0), 0u) << lines[2];
    const auto msgs = fwde2e::read_all(board.root + "/data/MAIL");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].subj, "Transaction Trouble Report");
    EXPECT_NE(msgs[0].text.find("SEND.EXE was stopped after 2 s"), std::string::npos) << msgs[0].text;
    EXPECT_NE(msgs[0].text.find("/M /RESEND"), std::string::npos) << msgs[0].text;
}

// A run that cannot have the store lock sends nothing, but never silently:
// QUVSEND.LOG gets a line and the sysop the trouble report, naming the day.
TEST(TransmitRun, WithoutTheStoreLockNothingIsSentAndTheSysopIsTold) {
    E2EBoard board;
    const std::string daily = lay_out_day(board);
    fs::create_directory(board.door() + "/STORE.LCK");  // cannot be opened as the lock file
    auto s = board.start({"/M"});
    EXPECT_EQ(s->wait_exit(30000), 3) << s->screen();
    EXPECT_NE(s->raw().find("The day's files cannot be locked - nothing sent"), std::string::npos) << s->screen();
    EXPECT_EQ(board.read("door/DAILY.DBF"), daily);
    EXPECT_EQ(board.read("door/SEQUENCE.NUM"), "5");
    for (const char* none : {"door/QUV_SENT.ZIP", "door/C7412345.ZIP"}) EXPECT_FALSE(board.exists(none)) << none;
    std::vector<std::string> lines = log_lines(board);
    ASSERT_EQ(lines.size(), 1u) << board.read("door/QUVSEND.LOG");
    EXPECT_EQ(lines[0].rfind("Store Locked, Not Sent-----[", 0), 0u) << lines[0];
    const auto msgs = fwde2e::read_all(board.root + "/data/MAIL");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].subj, "Transaction Trouble Report");
    EXPECT_NE(msgs[0].text.find("C7412345.ZIP"), std::string::npos) << msgs[0].text;
    EXPECT_NE(msgs[0].text.find("locked by another node"), std::string::npos) << msgs[0].text;
}

// What is sent is what DAILY.DBF holds: a counter behind or ahead of the
// file changes neither the archive's name nor the count in the log.
TEST(TransmitRun, CountComesFromTheDaysFile) {
    for (const char* counter : {"3", "5", "9 \r\n", ""}) {
        SCOPED_TRACE(counter);
        E2EBoard board;
        lay_out_day(board);
        board.write("door/SEQUENCE.NUM", counter);
        auto s = board.start({"/M"});
        EXPECT_EQ(s->wait_exit(30000), 0) << s->screen();
        EXPECT_TRUE(fs::exists(board.root + "/outbox/C7412345.ZIP")) << s->screen();
        std::vector<std::string> lines = log_lines(board);
        ASSERT_EQ(lines.size(), 5u) << board.read("door/QUVSEND.LOG");
        EXPECT_EQ(lines[3], "Transactions Sent----------[4] ");
    }
}

// Temporary copies of the day's files left by killed writers go at the
// start of /M, under the store lock, whether the run succeeds or not.
TEST(TransmitRun, StaleTemporariesAreSweptAway) {
    E2EBoard board;
    lay_out_day(board);
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale[] = {"door/DAILY.DBF.tmp" + std::to_string(dead),
                                 "door/sequence.num.tmp" + std::to_string(dead),
                                 "door/daily.dbf.tmp" + std::to_string(dead)};
    for (const std::string& f : stale) board.write(f, "killed writer's copy");
    auto s = board.start({"/M"}, 1, {{"SENDQUV_STATUS", "5"}});
    EXPECT_EQ(s->wait_exit(30000), 7) << s->screen();
    for (const std::string& f : stale) EXPECT_FALSE(board.exists(f)) << f;
}

}  // namespace
