// Many nodes confirming at the same moment: every check stored once with a
// number of its own, logged and forwarded, and a day that fills up in the
// middle of it refuses exactly the callers past its last place.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/proofs/proof_support.h"

namespace {

using proof::Step;

struct Outcome {
    int stored = 0;   // exit code 0
    int refused = 0;  // exit code 1 with the abort flag left
};

// Starts nodes first..last, leads each caller to the closing screen's pause,
// then answers every pause at once.
Outcome confirm_together(const test::E2EBoard& board, int first, int last) {
    std::vector<std::unique_ptr<test::PtySession>> doors;
    const std::vector<Step> steps = proof::checking_steps();
    for (int node = first; node <= last; ++node) doors.push_back(board.start({}, node));
    // Every caller fills in the check at the same time, up to the last pause.
    std::vector<std::thread> callers;
    for (auto& d : doors)
        callers.emplace_back([&steps, s = d.get()] {
            EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size() - 1) && s->wait_text(steps.back().prompt))
                << s->screen();
        });
    for (auto& t : callers) t.join();
    for (auto& d : doors) d->settle(20);
    for (auto& d : doors) d->type(steps.back().keys);
    Outcome out;
    for (int node = first; node <= last; ++node) {
        auto& d = doors[static_cast<size_t>(node - first)];
        const int code = proof::finish(*d);
        const bool flag = board.exists("door/ABORTED." + std::to_string(node));
        if (code == 0 && !flag) ++out.stored;
        else if (code == 1 && flag) {
            ++out.refused;
            EXPECT_NE(d->raw().find("maximum record length"), std::string::npos) << d->screen();
        } else {
            ADD_FAILURE() << "node " << node << ": " << proof::describe_exit(code) << (flag ? ", flag" : ", no flag")
                          << "\n"
                          << d->screen();
        }
    }
    return out;
}

TEST(ManyNodes, SixteenAtOnceEachStoredOnce) {
    test::E2EBoard board;
    proof::add_nodes(board, 16);
    const Outcome out = confirm_together(board, 1, 16);
    EXPECT_EQ(out.stored, 16);

    const proof::Day day = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(day.valid) << day.why;
    EXPECT_EQ(day.count, 16u);
    EXPECT_EQ(day.dbfread, static_cast<int>(day.count)) << day.dbfread_why;
    const std::set<std::string> ids(day.trans_ids.begin(), day.trans_ids.end());
    EXPECT_EQ(ids.size(), 16u) << "transaction numbers repeat";
    EXPECT_EQ(proof::read_log(board.door() + "/KORVAL.LOG").records, 16u);
    EXPECT_EQ(proof::read_base(board.root + "/data/MAIL").readable, 32u);
    EXPECT_EQ(board.read("door/sequence.num").substr(0, 2), "17");
}

TEST(ManyNodes, TheDayFillsUpInTheMiddle) {
    test::E2EBoard board;
    proof::add_nodes(board, 16);
    EXPECT_EQ(confirm_together(board, 1, 12).stored, 12);
    const Outcome out = confirm_together(board, 1, 16);
    EXPECT_EQ(out.stored, 12);
    EXPECT_EQ(out.refused, 4);

    const proof::Day day = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(day.valid) << day.why;
    EXPECT_EQ(day.count, 24u);
    EXPECT_EQ(day.dbfread, static_cast<int>(day.count)) << day.dbfread_why;
    EXPECT_EQ(proof::read_log(board.door() + "/KORVAL.LOG").records, 24u);
    EXPECT_EQ(proof::read_base(board.root + "/data/MAIL").readable, 48u);
}

}  // namespace
