// What a stored check owes the base is made up once, whatever kills the
// door that makes it up: a caller's check stored while the base was away
// leaves both its messages owed; the next session is killed at each of its
// writes, fsyncs and renames in turn, twice; the session after completes, and
// then the base holds every stored check's two messages exactly once and
// nothing is owed any more.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/proofs/proof_support.h"

namespace fs = std::filesystem;

namespace {

// The base's files moved aside (away) or back.
void move_base(const test::E2EBoard& board, bool away) {
    for (const auto& e : fs::directory_iterator(board.root + "/data")) {
        const std::string name = e.path().filename().string();
        const bool is_base = name.size() > 5 && (name.rfind("MAIL.", 0) == 0 || name.rfind("mail.", 0) == 0);
        if (away && is_base && name.find(".away") == std::string::npos)
            fs::rename(e.path(), e.path().string() + ".away");
        if (!away && name.size() > 5 && name.ends_with(".away"))
            fs::rename(e.path(), e.path().string().substr(0, e.path().string().size() - 5));
    }
}

// A board whose first check was stored while the base was away.
struct OwingBoard {
    std::unique_ptr<test::E2EBoard> owned = proof::new_board();
    test::E2EBoard& board = *owned;
    OwingBoard() {
        move_base(board, true);
        auto s = board.start({}, 2);
        const auto steps = proof::checking_steps("1111");
        EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
        EXPECT_EQ(proof::finish(*s), 0) << s->screen();
        move_base(board, false);
        EXPECT_TRUE(fs::exists(board.door() + "/OWED.DAT"));
    }
};

int run_session(const test::E2EBoard& board, const std::string& program, const std::string& fault,
                const std::string& check) {
    auto s = proof::start_program(board, program, 1, {{"CKORVAL_FAULT", fault}});
    const auto steps = proof::checking_steps(check);
    proof::run_steps(*s, steps, 0, steps.size(), 8000);
    return proof::finish(*s, 20000);
}

void expect_each_message_once(const test::E2EBoard& board, const std::string& what) {
    SCOPED_TRACE(what);
    const proof::Day day = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(day.valid) << day.why;
    const proof::Base base = proof::read_base(board.root + "/data/MAIL");
    EXPECT_TRUE(base.consistent) << base.report;
    EXPECT_EQ(base.readable, 2 * day.count) << "each stored check's two messages, once";
    EXPECT_FALSE(fs::exists(board.door() + "/OWED.DAT")) << "messages still owed";
}

TEST(OwedProof, MadeUpOnceWhereverTheMakeUpIsKilled) {
    int calls = 0;
    {
        OwingBoard b;
        const std::string counter = b.board.root + "/calls";
        EXPECT_EQ(run_session(b.board, "fault_door", "count:" + counter, "2222"), 0);
        std::ifstream(counter) >> calls;
        expect_each_message_once(b.board, "not killed");
    }
    ASSERT_GT(calls, 10) << "the session made too few calls through the table";
    std::printf("[ proof    ] a making-up session's %d writes, fsyncs and renames, killed at each in turn\n", calls);
    proof::in_parallel(calls, [](int i) {
        OwingBoard b;
        // Killed at the same call twice (the second session may have less
        // to make up and end before it), then a session that completes.
        const std::string kill = "kill:" + std::to_string(i + 1);
        EXPECT_EQ(run_session(b.board, "fault_door", kill, "2222"), -1) << "call " << i + 1 << " did not kill the door";
        const int again = run_session(b.board, "fault_door", kill, "2223");
        EXPECT_TRUE(again == -1 || again == 0) << proof::describe_exit(again);
        EXPECT_EQ(run_session(b.board, "ckorval", "", "3333"), 0);
        expect_each_message_once(b.board, "killed at call " + std::to_string(i + 1));
    });
}

}  // namespace
