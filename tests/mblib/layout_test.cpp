// Byte layouts of the message base records and of a freshly written message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;
using mbtest::le32;

// Serializes a record as it would be stored. The buffer starts as zeros, so a byte that encode
// leaves out shows up as zero in the comparison.
template <class T>
std::string encoded(const T& rec) {
    std::string out(T::kBytes, '\0');
    mb::encode(rec, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

TEST(Layout, RecordsAreLittleEndianAndPacked) {
    // Values with differing bytes expose a wrong byte order or swapped fields: 0x11223344 must
    // come out as 44 33 22 11.
    const base_status_rec st{0x11223344, 5, 32, 0xA1A2A3A4, 0xB1B2B3B4, 0xC1C2, 2};
    EXPECT_EQ(encoded(st),
              le32(0x11223344) + le32(5) + le32(32) + le32(0xA1A2A3A4) + le32(0xB1B2B3B4) + le16(0xC1C2) + le16(2));
    const index_rec idx{0x0102, 0x0304, 0x0506, 0x0708, 0x090A0B0C, 18, 0x5A5B5C5D};
    EXPECT_EQ(encoded(idx), le16(0x0102) + le16(0x0304) + le16(0x0506) + le16(0x0708) + le32(0x090A0B0C) + le32(18) +
                                le32(0x5A5B5C5D));
    // 2 + 4 + 4 bytes make 10; alignment padding after the 16-bit first field would make 12.
    EXPECT_EQ(encoded(data_field_rec{0, 300, 10}), le16(0) + le32(300) + le32(10));
    EXPECT_EQ(encoded(header_field_rec{0x60, 20}), le16(0x60) + le16(20));

    msg_header_rec h{};
    std::memcpy(h.id, mb::kHeaderId, 4);
    h.type = 0x0102;
    h.version = 0x0120;
    h.length = 124;
    h.attributes = 0x0304;
    h.ext_flags1 = 0x05060708;
    h.ext_flags2 = 0x090A0B0C;
    h.written = {0x11121314, 0x412C};
    h.imported = {0x21222324, 0xC12C};
    h.number = 0x31323334;
    h.links[0] = 1;
    h.links[1] = 2;
    h.links[2] = 3;
    // Only the last reserved byte is set, so the data offset after it lands right only if all 16
    // are written.
    h.reserved[15] = 0xEE;
    h.data_offset = 0x4100;
    h.data_field_count = 1;
    const std::string want = std::string("SHD\x1a", 4) + le16(0x0102) + le16(0x0120) + le16(124) + le16(0x0304) +
                             le32(0x05060708) + le32(0x090A0B0C) + le32(0x11121314) + le16(0x412C) + le32(0x21222324) +
                             le16(0xC12C) + le32(0x31323334) + le32(1) + le32(2) + le32(3) + std::string(15, '\0') +
                             "\xEE" + le32(0x4100) + le16(1);
    // These 70 bytes put the two stamps at 20 and 26, the number at 32 and the data offset at 64,
    // where FirstMessageInFreshBase cuts the header apart.
    ASSERT_EQ(want.size(), 70u);
    EXPECT_EQ(encoded(h), want);
    // Decoding gives back every field.
    const auto back = mb::decode<msg_header_rec>(reinterpret_cast<const uint8_t*>(want.data()));
    // The encoding was just shown to carry the fields, so equal bytes here mean that decode lost
    // or swapped none.
    EXPECT_EQ(encoded(back), want);
}

TEST(Layout, BlockCounts) {
    // Lengths round up to 256-byte blocks and zero takes none. The last case guards the rounding:
    // adding 255 to 0xFFFFFFFF in 32 bits wraps to 254 and would give 0 blocks.
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0},   {1, 1},   {255, 1}, {256, 1},
                                                   {257, 2}, {512, 2}, {513, 3}, {0xFFFFFFFFu, 0x01000000u}};
    for (auto [len, blocks] : cases) {
        EXPECT_EQ(mb_datblocks(len), blocks) << len;
        EXPECT_EQ(mb_hdrblocks(len), blocks) << len;
    }
}

TEST(Crc16, KnownValuesAndCase) {
    EXPECT_EQ(crc16("abc"), 0x9DD6);
    EXPECT_EQ(crc16("123456789"), 0x31C3);
    EXPECT_EQ(crc16(""), 0);
    EXPECT_EQ(crc16("purchase information"), 0x5577);
    // The sum depends on case, so post() lower-cases names and subjects before making keys.
    EXPECT_NE(crc16("Purchase Information"), 0x5577);
    uint16_t crc = 0;
    for (char c : std::string("abc")) ucrc16(static_cast<uint8_t>(c), crc);
    // ucrc16 takes one byte at a time and needs two zero bytes at the end to push the last 16 bits
    // through, after which it agrees with crc16.
    ucrc16(0, crc);
    ucrc16(0, crc);
    EXPECT_EQ(crc, 0x9DD6);
}

// A fresh base holds its first message exactly where and as the format says.
TEST(Layout, FirstMessageInFreshBase) {
    mbtest::TempBase base;
    base.create();
    EXPECT_EQ(base.bytes(".SHD"), std::string("SMB\x1a", 4) + le16(0x0120) + le16(32) + le32(0) + le32(0) + le32(32) +
                                      std::string(12, '\0'));
    EXPECT_EQ(base.bytes(".SDT"), "");
    EXPECT_EQ(base.bytes(".SID"), "");

    mbtest::Post p;
    p.to = "Sysop";                   // 5 bytes
    p.from = "Jo Cash";               // 7 bytes
    p.subj = "Purchase Information";  // 20 bytes
    p.text = "Paid.";
    ASSERT_EQ(mbtest::post(p), "");

    const std::string shd = base.bytes(".SHD");
    ASSERT_EQ(shd.size(), 32u + 256u);
    EXPECT_EQ(shd.substr(8, 8), le32(1) + le32(1));  // last_number, message_count
    const std::string hdr = shd.substr(32);
    EXPECT_EQ(hdr.substr(0, 4), std::string("SHD\x1a", 4));
    // Length 124 is 70 fixed bytes, 10 for the one data field, and 4 + 5, 4 + 7 and 4 + 20 for the
    // three header fields with their type and length.
    EXPECT_EQ(hdr.substr(6, 4), le16(0x0120) + le16(124));
    EXPECT_EQ(hdr.substr(20, 6), le32(p.time) + le16(0x412C));
    EXPECT_EQ(hdr.substr(26, 6), le32(p.time) + le16(0x412C));
    EXPECT_EQ(hdr.substr(32, 4), le32(1));
    EXPECT_EQ(hdr.substr(64, 6), le32(0) + le16(1));  // data_offset 0, one data field
    // 7 is the two-byte prefix plus the 5 bytes of text.
    EXPECT_EQ(hdr.substr(70, 10), le16(0) + le32(0) + le32(7));
    EXPECT_EQ(hdr.substr(80, 44), le16(0x30) + le16(5) + "Sysop" + le16(0x00) + le16(7) + "Jo Cash" + le16(0x60) +
                                      le16(20) + "Purchase Information");
    EXPECT_EQ(hdr.substr(124), std::string(132, '\0'));

    // Keys come from lower-cased text, so the subject's is 0x5577 as in the Crc16 test. The 32 is
    // the header's place in .SHD, right after the status part.
    EXPECT_EQ(base.bytes(".SID"), le16(crc16("sysop")) + le16(crc16("jo cash")) + le16(0x5577) + le16(0) + le32(32) +
                                      le32(1) + le32(p.time));
    EXPECT_EQ(base.bytes(".SDT"), std::string(2, '\0') + "Paid." + std::string(249, '\0'));
    EXPECT_EQ(base.bytes(".SDA"), le16(1));
    EXPECT_EQ(base.bytes(".SHA"), "\x01");
}

// 254 text bytes fill one block exactly with the prefix; 255 spill one byte.
TEST(Layout, TextsAtTheBlockBoundary) {
    for (size_t n : {254u, 255u}) {
        mbtest::TempBase base;
        base.create();
        mbtest::Post p;
        p.text = std::string(n, 'x');
        ASSERT_EQ(mbtest::post(p), "");
        const std::string sdt = base.bytes(".SDT");
        const std::string shd = base.bytes(".SHD");
        // 32 skips the file's start, and 76 is where the length sits within the first data field:
        // 70 + 2 + 4.
        EXPECT_EQ(shd.substr(32 + 76, 4), le32(static_cast<uint32_t>(n + 2)));  // data field length
        if (n == 254) {
            EXPECT_EQ(sdt, std::string(2, '\0') + std::string(254, 'x'));
            EXPECT_EQ(base.bytes(".SDA"), le16(1));
        } else {
            EXPECT_EQ(sdt, std::string(2, '\0') + std::string(255, 'x') + std::string(255, '\0'));
            EXPECT_EQ(base.bytes(".SDA"), le16(1) + le16(1));
        }
    }
}

// The golden dump of a small base of two messages in reuse mode. After a
// deliberate format change, MB_WRITE_GOLDEN=<path> writes the new dump there
// for review.
TEST(Layout, GoldenSmallBase) {
    mbtest::TempBase base;
    base.create();
    mbtest::Post a;
    a.to = "Sysop";
    a.from = "Jo Cash";
    a.text = "Check 1001 for $12.50 accepted.\r\n";
    a.time = 760000000;
    mbtest::Post b;
    b.to = "Jo Cash";
    b.from = "KORVAL";
    b.subj = "Your receipt";
    // With its prefix this takes 302 bytes, so the golden dump also covers a text over two blocks.
    b.text = std::string(300, 'r');
    b.time = 760000060;
    b.zone = 0xC12C;
    ASSERT_EQ(mbtest::post(a), "");
    ASSERT_EQ(mbtest::post(b), "");
    std::string dump;
    for (const char* ext : {".SHD", ".SDT", ".SID", ".SDA", ".SHA"})
        dump += std::string("== TEST") + ext + "\n" + mbtest::hex(base.bytes(ext)) + "\n";
    std::ifstream in(std::string(CKORVAL_SOURCE_DIR) + "/tests/fixtures/mb_small.hex");
    std::stringstream want;
    want << in.rdbuf();
    // The expected dump was read above, so a run that writes over the fixture itself still
    // compares with the old one; the next run sees the new.
    if (const char* out = std::getenv("MB_WRITE_GOLDEN")) {
        std::ofstream(out) << dump;
    }
    EXPECT_EQ(dump, want.str());
}

}  // namespace
