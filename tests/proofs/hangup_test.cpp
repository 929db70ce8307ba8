// The line drops: at every prompt and pause of a caller's session, and
// while the check is stored and posted. The door ends within a second, the
// files stay valid, and the caller's check is stored exactly when the
// verification item was given: before that nothing is stored and the
// session ends as abandoned (exit code 1, the abort flag); from the closing
// screen on, the check is stored, logged and posted (exit code 0).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/proofs/proof_support.h"

namespace fs = std::filesystem;

namespace {

const int kSlowdown = proof::slowdown();

// A second, and a quarter for the judge's polling on a busy machine.
const int kEndsWithinMs = 1250 * kSlowdown;
constexpr size_t kClosingScreen = 16;  // the pause after the verification item

// Where the line drops: after answering steps [0, answered) and, when
// extra is given, typing it and waiting for its text.
struct Drop {
    std::string name;
    size_t answered;
    std::string extra_keys = {};
    std::string extra_awaits = {};
    bool stored = false;
};

std::vector<Drop> drops() {
    const auto steps = proof::checking_steps();
    std::vector<Drop> d;
    for (size_t i = 0; i < steps.size(); ++i)
        d.push_back({"at \"" + steps[i].prompt + "\"", i, {}, {}, i >= kClosingScreen});
    // The pause off the straight road.
    d.push_back({"at the abort screen's pause", 0, "N", "[Hit a key]"});
    return d;
}

struct Outcome {
    int code = -1;
    long ended_ms = -1;  // from the hang-up to the door's end
    std::string screen;
};

// Waits for the door's end after the line dropped.
Outcome after_hangup(test::PtySession& s) {
    const auto dropped = std::chrono::steady_clock::now();
    s.hangup();
    Outcome o;
    o.code = s.wait_exit(10000 * kSlowdown);
    o.ended_ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dropped).count());
    o.screen = s.screen();
    return o;
}

// What every drop must leave: valid files, and the check stored or not.
void expect_kept(const test::E2EBoard& board, const Outcome& o, bool stored, const std::string& what) {
    SCOPED_TRACE(what);
    EXPECT_LE(o.ended_ms, kEndsWithinMs) << "the door took too long to end after the hang-up";
    const proof::Day day = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(day.valid) << day.why;
    EXPECT_EQ(day.dbfread, static_cast<int>(day.count)) << day.dbfread_why;
    const proof::Log log = proof::read_log(board.door() + "/KORVAL.LOG");
    EXPECT_TRUE(log.whole) << "a torn log record";
    const proof::Base base = proof::read_base(board.root + "/data/MAIL");
    EXPECT_TRUE(base.consistent) << base.report;
    const bool flag = fs::exists(board.door() + "/ABORTED.1");
    if (stored) {
        EXPECT_EQ(o.code, 0) << o.screen;
        ASSERT_EQ(day.count, 1u) << o.screen;
        EXPECT_EQ(day.check_numbers[0], "1234");
        EXPECT_EQ(log.records, 1u);
        EXPECT_EQ(base.readable, 2u) << "the purchase information and the receipt";
        EXPECT_FALSE(flag);
    } else {
        EXPECT_EQ(o.code, 1) << o.screen;
        EXPECT_EQ(day.count, 0u) << o.screen;
        EXPECT_EQ(log.records, 0u);
        EXPECT_EQ(base.readable, 0u);
        EXPECT_TRUE(flag) << "no abort flag";
    }
}

TEST(Hangup, AtEveryPromptAndPause) {
    const std::vector<Drop> all = drops();
    proof::in_parallel(static_cast<int>(all.size()), [&](int i) {
        const Drop& drop = all[static_cast<size_t>(i)];
        auto board = proof::new_board();
        auto s = board->start({}, 1);
        const auto steps = proof::checking_steps();
        ASSERT_TRUE(proof::run_steps(*s, steps, 0, drop.answered)) << drop.name << "\n" << s->screen();
        const std::string awaited = drop.answered < steps.size() ? steps[drop.answered].prompt : "";
        ASSERT_TRUE(s->wait_text(awaited)) << drop.name << "\n" << s->screen();
        if (!drop.extra_keys.empty()) {
            s->settle(60);
            const size_t before = s->raw().size();
            s->type(drop.extra_keys);
            ASSERT_TRUE(s->wait_for([&] {
                return s->raw().find(drop.extra_awaits, before) != std::string::npos ||
                       s->screen().find(drop.extra_awaits) != std::string::npos;
            })) << drop.name
                << "\n"
                << s->screen();
        }
        s->settle(60);
        const Outcome o = after_hangup(*s);
        std::printf("[ hang-up  ] %-60s %s after %ld ms\n", drop.name.c_str(), proof::describe_exit(o.code).c_str(),
                    o.ended_ms);
        expect_kept(*board, o, drop.stored, drop.name);
    });
}

TEST(Hangup, DuringTheStoreAndThePosting) {
    const std::vector<int> delays_ms = {0, 1, 3, 10, 30, 60, 100, 200};
    proof::in_parallel(static_cast<int>(delays_ms.size()), [&](int i) {
        const int delay = delays_ms[static_cast<size_t>(i)];
        auto board = proof::new_board();
        auto s = board->start({}, 1);
        const auto steps = proof::checking_steps();
        ASSERT_TRUE(proof::run_steps(*s, steps, 0, steps.size() - 1)) << s->screen();
        ASSERT_TRUE(s->wait_text(steps.back().prompt)) << s->screen();
        s->settle(60);
        s->type(steps.back().keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const Outcome o = after_hangup(*s);
        std::printf("[ hang-up  ] %d ms into the store and posting: %s after %ld ms\n", delay,
                    proof::describe_exit(o.code).c_str(), o.ended_ms);
        expect_kept(*board, o, true, std::to_string(delay) + " ms after the last key");
    });
}

}  // namespace
