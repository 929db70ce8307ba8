// A whole day on the sample board: two callers pay, the transmission run
// sends their checks and mails the sysop, and the next caller starts a new
// day at number 1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/e2e/forward_e2e.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"
#include "tests/support/transmit_files.h"

namespace {

using test::E2EBoard;

constexpr size_t kHeader = 1025;
constexpr size_t kRecord = 435;

void session(const E2EBoard& board) {
    auto s = board.start();
    EXPECT_EQ(test::pay_by_checking(*s), 0) << s->screen();
}

char base36(int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

TEST(TransmitDay, TwoSessionsThenTheRun) {
    E2EBoard board;
    for (int i = 0; i < 2; ++i) {
        session(board);
        if (HasFatalFailure()) return;
    }
    const std::string daily = board.read("door/DAILY.DBF");
    ASSERT_EQ(daily.size(), kHeader + 2 * kRecord + 1);
    // The name of the day's archive: month, day, count, merchant.
    const std::string date = daily.substr(kHeader + 22, 8);  // YY, two blanks, MMDD
    const std::string name = std::string{base36(std::stoi(date.substr(4, 2))), base36(std::stoi(date.substr(6, 2))),
                                         '2'} +
                             "12345";

    auto run = board.start({"/M"});
    EXPECT_EQ(run->wait_exit(30000), 0) << run->screen();
    EXPECT_GT(run->find_row("Total Transactions to process = 2"), 0) << run->screen();
    EXPECT_GT(run->find_row("Your Transactions have been processed and archived"), 0) << run->screen();

    // The outbox holds the archive with the day's file in it.
    const std::string sent = board.root + "/outbox/" + name + ".ZIP";
    ASSERT_TRUE(board.exists("outbox/" + name + ".ZIP")) << name << "\n" << run->screen();
    EXPECT_EQ(plat::run_program({"/usr/bin/unzip", "-tq", sent}), 0);
    EXPECT_EQ(plat::run_program({"/usr/bin/unzip", "-qo", sent, "-d", board.root + "/x"}), 0);
    EXPECT_EQ(board.read("x/" + name + ".DBF"), daily);
    EXPECT_EQ(test::zip_member_names(board.door() + "/QUV_SENT.ZIP"), std::vector<std::string>{name + ".ZIP"});
    EXPECT_FALSE(board.exists("door/DAILY.DBF"));
    EXPECT_FALSE(board.exists("door/SEQUENCE.NUM"));

    // The sysop's report names the archive.
    const auto msgs = fwde2e::read_all(board.root + "/data/MAIL");
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(msgs[4].subj, "Tranaction Success Report");
    EXPECT_NE(msgs[4].text.find(name + ".ZIP"), std::string::npos) << msgs[4].text;

    // A new day: the next caller's transaction is number 1.
    session(board);
    if (HasFatalFailure()) return;
    const std::string fresh = board.read("door/DAILY.DBF");
    ASSERT_EQ(fresh.size(), kHeader + kRecord + 1);
    EXPECT_EQ(fresh.substr(kHeader + 17, 5), "1    ");
}

// A caller confirms while /M is sending: told to wait, the caller's check
// goes into the new day once the run has sent and emptied the old one.
TEST(TransmitDay, CallerConfirmingDuringTheRunIsStoredInTheNewDay) {
    E2EBoard board;
    for (int i = 0; i < 2; ++i) {
        session(board);
        if (HasFatalFailure()) return;
    }
    const std::string daily = board.read("door/DAILY.DBF");
    // The run holds the store lock through a transmission that takes four
    // seconds.
    auto run = board.start({"/M"}, 2, {{"SENDQUV_SLEEP", "4"}});
    ASSERT_TRUE(run->wait_text("Total Transactions to process = 2", 10000)) << run->screen();
    auto caller = board.start({}, 1);
    test::reach_closing_screen(*caller);
    if (HasFatalFailure()) return;
    caller->settle(60);
    caller->type("x");
    ASSERT_TRUE(caller->wait_text("Please wait...", 1000)) << caller->screen();
    EXPECT_EQ(run->wait_exit(30000), 0) << run->screen();
    EXPECT_EQ(caller->wait_exit(20000), 0) << caller->screen();

    // The old day went out whole; the new day holds the caller's check alone.
    std::vector<std::string> sent;
    for (const auto& e : std::filesystem::directory_iterator(board.root + "/outbox")) sent.push_back(e.path());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(plat::run_program({"/usr/bin/unzip", "-qo", sent[0], "-d", board.root + "/x"}), 0);
    std::vector<std::string> inside;
    for (const auto& e : std::filesystem::directory_iterator(board.root + "/x")) inside.push_back(e.path());
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(board.read("x/" + std::filesystem::path(inside[0]).filename().string()), daily);
    const std::string fresh = board.read("door/DAILY.DBF");
    ASSERT_EQ(fresh.size(), kHeader + kRecord + 1);
    EXPECT_EQ(fresh.substr(kHeader + 17, 5), "1    ");
    EXPECT_EQ(board.read("door/sequence.num"), "2");
}

}  // namespace
