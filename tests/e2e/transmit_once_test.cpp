// A day is sent at most once, through the real door: a run that could not
// finish its deletions, or whose program was stopped with a child still
// uploading, never leads the next run to send the day again; the sysop
// decides with /M /RESEND.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/forward_e2e.h"
#include "tests/e2e/transmit_e2e.h"

namespace {

namespace fs = std::filesystem;
using test::E2EBoard;

std::vector<std::string> outbox(const E2EBoard& board) {
    std::vector<std::string> names;
    if (fs::exists(board.root + "/outbox"))
        for (const auto& e : fs::directory_iterator(board.root + "/outbox")) names.push_back(e.path().filename());
    return names;
}

// The deletions fail after a successful transmission (sequence.num turned
// into a folder): exit 9, the day kept. Mended, the next run finishes them
// and sends nothing again.
TEST(TransmitOnce, AFailedDeletionIsFinishedWithoutSendingAgain) {
    E2EBoard board;
    txe2e::lay_out_day(board);
    txe2e::script_send(board, "rm -f SEQUENCE.NUM; mkdir -p SEQUENCE.NUM/kept; exec " + txe2e::kSendquv + " \"$1\"");
    auto first = board.start({"/M"});
    EXPECT_EQ(first->wait_exit(30000), 9) << first->screen();
    EXPECT_TRUE(board.exists("door/DAILY.DBF"));
    EXPECT_EQ(outbox(board), std::vector<std::string>{"C7412345.ZIP"});

    fs::remove_all(board.door() + "/SEQUENCE.NUM");
    txe2e::counted_send(board);
    fs::remove_all(board.root + "/outbox");
    auto second = board.start({"/M"});
    EXPECT_EQ(second->wait_exit(30000), 0) << second->screen();
    EXPECT_NE(second->raw().find("C7412345.ZIP was sent by an earlier run; it is not sent again."), std::string::npos)
        << second->screen();
    EXPECT_EQ(txe2e::attempts(board), 1u);
    EXPECT_TRUE(outbox(board).empty());
    for (const char* gone : {"DAILY.DBF", "SEQUENCE.NUM", "C7412345.dbf", "C7412345.ZIP"})
        EXPECT_FALSE(board.exists(std::string("door/") + gone)) << gone;
    const std::vector<std::string> lines = txe2e::log_lines(board);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("Already Sent---------------[C7412345.ZIP ", 0), 0u) << lines.back();
    const auto msgs = fwde2e::read_all(board.root + "/data/MAIL");
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_NE(msgs[0].text.find("sequence.num could not be deleted"), std::string::npos) << msgs[0].text;
    EXPECT_NE(msgs[1].text.find("it was not sent again"), std::string::npos) << msgs[1].text;
}

// A wrapper script whose child (in a session of its own) would upload the
// day after the time limit: the child is ended with the script, nothing is
// delivered late, and the next run does not send the day again until the
// sysop says so.
TEST(TransmitOnce, AStoppedProgramsChildDeliversNothingAndTheDayWaitsForTheSysop) {
    E2EBoard board;
    const std::string daily = txe2e::lay_out_day(board);
    fs::create_directories(board.root + "/outbox");
    txe2e::script_send(board,
                       "setsid sh -c 'sleep 3; cp \"$0\" ../outbox/late.zip' \"$1\" &\n"
                       "echo $! > ../uploader\n"
                       "sleep 60");
    auto first = board.start({"/M"}, 1, {{"CKORVAL_SEND_LIMIT", "1"}});
    EXPECT_EQ(first->wait_exit(30000), 8) << first->screen();
    const pid_t uploader = static_cast<pid_t>(std::stol(board.read("uploader")));
    EXPECT_TRUE(::kill(uploader, 0) != 0 && errno == ESRCH) << "the uploader outlived the run";
    std::this_thread::sleep_for(std::chrono::seconds(4));  // past the moment it would have delivered
    EXPECT_TRUE(outbox(board).empty());

    txe2e::counted_send(board);
    auto second = board.start({"/M"});
    EXPECT_EQ(second->wait_exit(30000), 10) << second->screen();
    EXPECT_EQ(txe2e::attempts(board), 1u);
    EXPECT_EQ(board.read("door/DAILY.DBF"), daily);

    auto resent = board.start({"/M", "/resend"});
    EXPECT_EQ(resent->wait_exit(30000), 0) << resent->screen();
    EXPECT_EQ(txe2e::attempts(board), 2u);
    EXPECT_EQ(outbox(board), std::vector<std::string>{"C7412345.ZIP"});
    EXPECT_FALSE(board.exists("door/DAILY.DBF"));
    const auto msgs = fwde2e::read_all(board.root + "/data/MAIL");
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_NE(msgs[1].text.find("Ask the service whether it arrived"), std::string::npos) << msgs[1].text;
    EXPECT_EQ(msgs[2].subj, "Tranaction Success Report");
}

}  // namespace
