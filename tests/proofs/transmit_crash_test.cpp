// The transmission run killed at each write, fsync and rename in turn (the
// day's copy and archives, QUVSEND.LOG's records, the deletions' syncs, the
// report's posting): whatever the moment, the next run never sends the day
// a second time. It either sends a day that never went, finishes a day
// recorded as sent, or leaves to the sysop a day whose outcome is unknown.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/e2e/transmit_e2e.h"
#include "tests/proofs/proof_support.h"

namespace {

// The fault door's /M on a board with the day laid out and a counted
// transmission program; the door's end.
int run_faulty(const test::E2EBoard& board, const std::string& fault) {
    auto e = board.env(1);
    e.emplace_back("CKORVAL_FAULT", fault);
    test::PtySession s({test::bin_path("fault_door"), "/M"}, board.door(), e);
    return s.wait_exit(60000);
}

TEST(TransmitCrash, KilledAtEachCallTheDayIsNeverSentTwice) {
    int calls = 0;
    {
        auto board = proof::new_board();
        txe2e::lay_out_day(*board);
        txe2e::counted_send(*board);
        const std::string counter = board->root + "/calls";
        ASSERT_EQ(run_faulty(*board, "count:" + counter), 0);
        std::ifstream(counter) >> calls;
    }
    ASSERT_GT(calls, 5) << "the run made too few calls through the table";
    std::printf("[ proof    ] a transmission run's %d writes, fsyncs and renames, killed at each in turn\n", calls);
    // Runs killed after the day was recorded as sent, in the middle of its
    // deletions: the next run finishes them.
    std::atomic<int> finished{0};
    proof::in_parallel(calls, [&](int i) {
        SCOPED_TRACE("killed at call " + std::to_string(i + 1));
        auto board = proof::new_board();
        const std::string daily = txe2e::lay_out_day(*board);
        txe2e::counted_send(*board);
        EXPECT_EQ(run_faulty(*board, "kill:" + std::to_string(i + 1)), -1) << "the call did not kill the door";
        const size_t before = txe2e::attempts(*board);
        ASSERT_LE(before, 1u);

        auto next = board->start({"/M"});
        const int code = next->wait_exit(60000);
        const size_t after = txe2e::attempts(*board);
        EXPECT_LE(after, 1u) << "the day was sent twice; the next run ended with " << code << "\n" << next->screen();
        EXPECT_TRUE(code == 0 || code == 10) << "the next run ended with " << code << "\n" << next->screen();
        if (before == 1 && code == 0 && next->raw().find("it is not sent again") != std::string::npos) ++finished;
        // A day the next run calls done is gone; any other is kept as it was.
        if (code == 0) {
            EXPECT_FALSE(board->exists("door/DAILY.DBF"));
        } else {
            EXPECT_EQ(board->read("door/DAILY.DBF"), daily);
        }
    });
    std::printf("[ proof    ] %d of them killed between the record of the day sent and the end of its deletions\n",
                finished.load());
    EXPECT_GT(finished.load(), 0);
}

}  // namespace
