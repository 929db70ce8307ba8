// Complete checking sessions of the real door on the sample board, one on
// node 1 and then one on node 2: the day's file, the log and the counter
// after each.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e_board.h"

namespace {

using test::E2EBoard;
using test::PtySession;

void answer(PtySession& s, const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(s.wait_text(prompt)) << "waiting for " << prompt << "\n" << s.screen();
    s.settle(60);
    s.type(keys);
}

// A checking session that keeps every value the drop file offers and ends
// with the door's exit code.
int checking_session(const E2EBoard& board, int node) {
    auto s = board.start({}, node);
    answer(*s, "Do you authorize", "Y");
    answer(*s, "Do you have a check", "Y");
    answer(*s, "Which account type", "C");
    for (const char* prompt : {"Type your first name", "If the account is in two names", "Type the street address",
                               "Type the city printed", "Type the code, as ON", "Type the postal code",
                               "Type it with the area code"})
        answer(*s, prompt, "\r");
    answer(*s, "Type the number printed in the top right", "1234\r");
    answer(*s, "symbols at the bottom left", "12345-678\r");
    answer(*s, "The digits after the routing number", "99887766\r");
    answer(*s, "Type a number to change it", "s");
    answer(*s, "Which one (D, S or A)?", "S");
    answer(*s, "Type its nine digits", "123456789\r");
    answer(*s, "Thank you, your check has been accepted", "x");
    const int code = s->wait_exit(20000);
    EXPECT_EQ(code, 0) << s->screen();
    return code;
}

constexpr size_t kHeader = 1025, kRecord = 435;

std::string column(const std::string& file, int record, size_t offset, size_t width) {
    return file.substr(kHeader + size_t(record - 1) * kRecord + offset, width);
}

TEST(StoreSession, TwoNodesEachAppendTheirRecord) {
    E2EBoard board;
    ASSERT_EQ(checking_session(board, 1), 0);
    std::string dbf = board.read("door/DAILY.DBF");
    ASSERT_EQ(dbf.size(), kHeader + kRecord + 1);
    EXPECT_EQ(static_cast<uint8_t>(dbf[4]), 1);
    EXPECT_EQ(column(dbf, 1, 17, 5), std::string("1\0\0\0\0", 5));
    EXPECT_EQ(column(dbf, 1, 30, 1), "C");
    EXPECT_EQ(column(dbf, 1, 71, 20), "John" + std::string(16, ' '));
    EXPECT_EQ(column(dbf, 1, 91, 20), "Caller" + std::string(14, ' '));
    EXPECT_EQ(column(dbf, 1, 289, 6), "1234  ");
    EXPECT_EQ(column(dbf, 1, 302, 9), "12345-678");
    EXPECT_EQ(column(dbf, 1, 397, 9), "123456789");
    EXPECT_EQ(board.read("door/sequence.num"), "2");
    std::string log = board.read("door/KORVAL.LOG");
    EXPECT_NE(log.find("John Caller"), std::string::npos) << log;
    EXPECT_NE(log.find("Transaction Number: \1w1 \t"), std::string::npos) << log;
    EXPECT_EQ(log.find("123456789"), std::string::npos) << "the log shows the number masked";

    ASSERT_EQ(checking_session(board, 2), 0);
    const std::string first = dbf;
    dbf = board.read("door/DAILY.DBF");
    ASSERT_EQ(dbf.size(), kHeader + 2 * kRecord + 1);
    EXPECT_EQ(static_cast<uint8_t>(dbf[4]), 2);
    // The first record as stored, the dates those of the last write (the
    // same day).
    EXPECT_EQ(dbf.substr(kHeader, kRecord), first.substr(kHeader, kRecord));
    EXPECT_EQ(column(dbf, 2, 17, 5), std::string("2\0\0\0\0", 5));
    EXPECT_EQ(column(dbf, 2, 71, 20), "Mary" + std::string(16, ' '));
    EXPECT_EQ(column(dbf, 2, 221, 3), std::string("QC\0", 3));
    EXPECT_EQ(board.read("door/sequence.num"), "3");
    log = board.read("door/KORVAL.LOG");
    EXPECT_NE(log.find("Mary Smith"), std::string::npos) << log;
    EXPECT_NE(log.find("Transaction Number: \1w2 \t"), std::string::npos) << log;
}

}  // namespace
