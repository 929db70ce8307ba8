// A door killed while it stores and posts: at each write, fsync and rename
// of a session in turn, and at random moments. Whatever the moment, the
// day's file holds every transaction stored before it, whole; the log holds
// whole records; the base reads back every earlier message; and the next
// caller's session completes and makes up the messages the killed one
// still owed, none of them twice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/proofs/proof_support.h"

namespace {

// A board with one caller's check stored and forwarded before the crash.
struct CrashBoard {
    std::unique_ptr<test::E2EBoard> owned = proof::new_board();
    test::E2EBoard& board = *owned;
    CrashBoard() {
        auto s = board.start({}, 2);
        const auto steps = proof::checking_steps("1111");
        EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
        EXPECT_EQ(s->wait_exit(30000), 0) << s->screen();
    }
};

// Runs node 1's caller with the fault given; the door's end.
int run_faulty(const test::E2EBoard& board, const std::string& fault, const std::string& check = "2222") {
    auto s = proof::start_program(board, "fault_door", 1, {{"CKORVAL_FAULT", fault}});
    const auto steps = proof::checking_steps(check);
    proof::run_steps(*s, steps, 0, steps.size(), 8000);
    return proof::finish(*s, 20000);
}

// The rules every crash must keep, then the next caller's session.
void expect_recovers(const test::E2EBoard& board, const std::string& what) {
    SCOPED_TRACE(what);
    const proof::Day day = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(day.valid) << day.why;
    EXPECT_EQ(day.dbfread, static_cast<int>(day.count)) << day.dbfread_why;
    ASSERT_GE(day.count, 1u);
    ASSERT_LE(day.count, 2u);
    EXPECT_EQ(day.check_numbers[0], "1111");
    const proof::Log log = proof::read_log(board.door() + "/KORVAL.LOG");
    EXPECT_TRUE(log.whole);
    EXPECT_GE(log.records, 1u);
    const proof::Base base = proof::read_base(board.root + "/data/MAIL");
    EXPECT_TRUE(base.consistent) << base.report;
    EXPECT_GE(base.readable, 2u);

    auto s = board.start({}, 2);
    const auto steps = proof::checking_steps("3333");
    EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
    EXPECT_EQ(proof::finish(*s), 0) << s->screen();
    const proof::Day after = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(after.valid) << after.why;
    EXPECT_EQ(after.dbfread, static_cast<int>(after.count)) << after.dbfread_why;
    EXPECT_EQ(after.count, day.count + 1);
    EXPECT_EQ(after.check_numbers.back(), "3333");
    const std::set<std::string> ids(after.trans_ids.begin(), after.trans_ids.end());
    EXPECT_EQ(ids.size(), after.count) << "a transaction number was given twice";
    const proof::Base later = proof::read_base(board.root + "/data/MAIL");
    EXPECT_TRUE(later.consistent) << later.report;
    // The crashed session's messages made up by the next one, none twice.
    EXPECT_EQ(later.readable, 2 * after.count) << "each stored check's two messages, once";
    EXPECT_FALSE(std::filesystem::exists(board.door() + "/OWED.DAT")) << "messages still owed";
}

TEST(Crash, KilledAtEachWriteFsyncAndRename) {
    int calls = 0;
    {
        CrashBoard b;
        const std::string counter = b.board.root + "/calls";
        EXPECT_EQ(run_faulty(b.board, "count:" + counter), 0);
        std::ifstream(counter) >> calls;
    }
    ASSERT_GT(calls, 3) << "the session made too few calls through the table";
    std::printf("[ proof    ] a session's %d writes, fsyncs and renames, killed at each in turn\n", calls);
    proof::in_parallel(calls, [](int i) {
        CrashBoard b;
        const int code = run_faulty(b.board, "kill:" + std::to_string(i + 1));
        EXPECT_EQ(code, -1) << "call " << i + 1 << " did not kill the door";
        expect_recovers(b.board, "killed at call " + std::to_string(i + 1));
    });
}

// A caller's session up to the last key, which starts the store.
std::unique_ptr<test::PtySession> up_to_the_store(const test::E2EBoard& board) {
    auto s = board.start({}, 1);
    const auto steps = proof::checking_steps("2222");
    EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size() - 1)) << s->screen();
    EXPECT_TRUE(s->wait_text(steps.back().prompt));
    s->settle(30);
    return s;
}

TEST(Crash, KilledAtRandomMomentsOfTheStoreAndPosting) {
    const int runs = 20 * proof::scale();
    // The kills fall anywhere from the last key to the door's end, as long
    // as an undisturbed door takes for it here.
    int window_us = 0;
    {
        CrashBoard b;
        auto s = up_to_the_store(b.board);
        const auto start = std::chrono::steady_clock::now();
        s->type(proof::checking_steps().back().keys);
        ASSERT_EQ(s->wait_exit(20000), 0) << s->screen();
        window_us = static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    std::mutex lock;
    std::mt19937 random(static_cast<unsigned>(::getpid()));
    std::atomic<int> landed{0};  // kills that found the door still running
    proof::in_parallel(runs, [&](int i) {
        int delay_us;
        {
            std::lock_guard<std::mutex> g(lock);
            delay_us = static_cast<int>(random() % static_cast<unsigned>(window_us + 1));
        }
        CrashBoard b;
        auto s = up_to_the_store(b.board);
        s->type(proof::checking_steps().back().keys);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        ::kill(s->pid(), SIGKILL);
        s->wait_exit(5000);
        if (s->term_signal() == SIGKILL) ++landed;
        expect_recovers(b.board,
                        "run " + std::to_string(i) + ", killed " + std::to_string(delay_us) + " us after the key");
    });
    std::printf("[ proof    ] %d of %d random kills landed while the door ran (within %d us of the key)\n",
                landed.load(), runs, window_us);
}

}  // namespace
