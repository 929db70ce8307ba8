// Complete sessions on the sample board, stored as the service reads them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace {

using test::E2EBoard;

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

TEST(StoreSession, TwoNodesStoreOneRecordEach) {
    E2EBoard board;
    {
        auto s = board.start({}, 1);
        EXPECT_EQ(test::pay_by_checking(*s, "1234"), 0) << s->screen();
    }
    std::string dbf = board.read("door/DAILY.DBF");
    ASSERT_EQ(dbf.size(), 1461u);
    EXPECT_EQ(le32(dbf, 4), 1u);
    EXPECT_EQ(board.read("door/sequence.num"), "2");
    std::string log = board.read("door/KORVAL.LOG");
    EXPECT_NE(log.find("John"), std::string::npos) << log;
    EXPECT_EQ(log.find("99887766"), std::string::npos) << "account number in the clear";
    EXPECT_EQ(log.find("1234567"), std::string::npos) << "licence number in the clear";

    {
        auto s = board.start({}, 2);
        EXPECT_EQ(test::pay_by_checking(*s, "777"), 0) << s->screen();
    }
    dbf = board.read("door/DAILY.DBF");
    EXPECT_EQ(le32(dbf, 4), 2u);
    const size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    const size_t width = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
    ASSERT_EQ(dbf.size(), header + 2 * width + 1);
    // The second record is node 2's caller with its own check number.
    const std::string second = dbf.substr(header + width, width);
    EXPECT_NE(second.find("Mary"), std::string::npos);
    EXPECT_NE(second.find("777"), std::string::npos);
    EXPECT_EQ(board.read("door/sequence.num"), "3");
}

}  // namespace
