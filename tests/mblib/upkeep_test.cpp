// Upkeep: creating and emptying a base, cutting the header file, the CRC
// history, and setting bases aside.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "mblib/mbio.h"
#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;
using mbtest::le32;

TEST(Create, EmptiesAnExistingBase) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mbtest::post({}), "");
    base.write(".SCH", le32(7));
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_create(0x01020304, 0x05060708, 0x090A, 2, 10), 0);
    EXPECT_EQ(base.bytes(".SHD"), std::string("SMB\x1a", 4) + le16(0x0120) + le16(32) + le32(0) + le32(0) + le32(32) +
                                      le32(0x01020304) + le32(0x05060708) + le16(0x090A) + le16(2));
    EXPECT_EQ(base.bytes(".SDT"), "");
    EXPECT_EQ(base.bytes(".SID"), "");
    for (const char* ext : {".SDA", ".SHA", ".SCH"}) EXPECT_FALSE(base.exists(ext)) << ext;
    EXPECT_EQ(mb_create(0, 0, 0, 0, 10), 0);  // nothing left to delete is no error
    mb_close();
    // The next message in the direct-mode base lands at the very start.
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_create(0, 0, 0, 2, 10), 0);
    mb_close();
    ASSERT_EQ(mbtest::post({}), "");
    EXPECT_FALSE(base.exists(".SDA"));
    EXPECT_EQ(base.bytes(".SID").substr(8, 8), le32(32) + le32(1));
}

TEST(Create, WaitsForTheHeaderLock) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    FILE* mine = shd_fp;
    ASSERT_EQ(mb_stack(1), 0);
    ASSERT_EQ(mb_open(10), 0);  // another opener holds the lock
    ASSERT_EQ(mb_lockmbhdr(0), 0);
    ASSERT_EQ(mb_stack(2), 0);
    ASSERT_EQ(shd_fp, mine);
    EXPECT_EQ(mb_create(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(mb_trunchdr(1), -2);
    EXPECT_EQ(base.bytes(".SHD").size(), 32u);
    ASSERT_EQ(mb_stack(2), 0);
    mb_close();
    ASSERT_EQ(mb_stack(0), 0);
    EXPECT_EQ(mb_trunchdr(1), 0);
    EXPECT_EQ(base.bytes(".SHD"), "");
    mb_close();
}

std::vector<uint32_t> history(const mbtest::TempBase& base) {
    const std::string s = base.bytes(".SCH");
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 4 <= s.size(); i += 4) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[i + k]);
        out.push_back(v);
    }
    return out;
}

TEST(CrcHistory, BoundedOldestFirst) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    EXPECT_EQ(mb_addcrc(0, 5, 10), 0);
    EXPECT_FALSE(base.exists(".SCH"));
    for (uint32_t c : {10u, 20u, 30u}) EXPECT_EQ(mb_addcrc(3, c, 10), 0);
    EXPECT_EQ(history(base), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(mb_addcrc(3, 20, 10), 1);
    EXPECT_EQ(history(base), (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_EQ(mb_addcrc(3, 40, 10), 0);
    EXPECT_EQ(history(base), (std::vector<uint32_t>{20, 30, 40}));
    EXPECT_EQ(mb_addcrc(3, 10, 10), 0);  // dropped, so new again
    EXPECT_EQ(history(base), (std::vector<uint32_t>{30, 40, 10}));
    // A history longer than the capacity keeps its newest entries.
    EXPECT_EQ(mb_addcrc(2, 40, 10), 1);
    EXPECT_EQ(mb_addcrc(2, 30, 10), 0);
    EXPECT_EQ(history(base), (std::vector<uint32_t>{10, 30}));
    EXPECT_EQ(mb_addcrc(1, 30, 10), 1);
    EXPECT_EQ(mb_addcrc(1, 99, 10), 0);
    EXPECT_EQ(history(base), (std::vector<uint32_t>{99}));
    // A stray partial entry at the end is overwritten, and a huge capacity
    // asks for no more room than the file holds.
    base.write(".SCH", le32(1) + "\x07\x07");
    EXPECT_EQ(mb_addcrc(0xFFFFFFFFu, 2, 10), 0);
    EXPECT_EQ(history(base), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(base.bytes(".SCH").size(), 8u);
    mb_close();
}

TEST(CrcHistory, ExclusiveWhileAdding) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    FILE* held = nullptr;
    ASSERT_EQ(mb::open_stream(".SCH", plat::Share::DenyAll, &held), mb::OpenResult::Ok);
    EXPECT_EQ(mb_addcrc(3, 1, 0), -2);
    std::fclose(held);
    EXPECT_EQ(mb_addcrc(3, 1, 0), 0);
    mb_close();
}

TEST(Stack, PushPopExchange) {
    mbtest::TempBase a, b;
    std::snprintf(mb_file, sizeof mb_file, "%s/TEST", a.dir.c_str());
    ASSERT_EQ(mb_open(10), 0);
    FILE* a_shd = shd_fp;
    EXPECT_EQ(mb_stack(0), 0);  // pop and exchange on an empty stack do nothing
    EXPECT_EQ(mb_stack(2), 0);
    EXPECT_EQ(shd_fp, a_shd);
    ASSERT_EQ(mb_stack(1), 0);
    EXPECT_EQ(mb_stack_depth, 1);
    std::snprintf(mb_file, sizeof mb_file, "%s/TEST", b.dir.c_str());
    ASSERT_EQ(mb_open(10), 0);
    FILE* b_shd = shd_fp;
    ASSERT_EQ(mb_stack(2), 0);
    EXPECT_EQ(shd_fp, a_shd);
    EXPECT_EQ(std::string(mb_file), a.dir + "/TEST");
    EXPECT_EQ(mb_stacked[0].shd, b_shd);
    ASSERT_EQ(mb_stack(2), 0);
    EXPECT_EQ(shd_fp, b_shd);
    EXPECT_EQ(std::string(mb_file), b.dir + "/TEST");
    mb_close();
    ASSERT_EQ(mb_stack(0), 0);
    EXPECT_EQ(shd_fp, a_shd);
    EXPECT_EQ(mb_stack_depth, 0);
    // Four pushes fit, a fifth is refused; a closed base is not pushed.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mb_stack(1), 0);
    EXPECT_EQ(mb_stack(1), 1);
    EXPECT_EQ(mb_stack_depth, 4);
    mb_stack_depth = 0;
    mb_close();
    EXPECT_EQ(mb_stack(1), 0);
    EXPECT_EQ(mb_stack_depth, 0);
}

}  // namespace
