// Block allocation in reuse, append and direct mode, and giving blocks back.
#include <gtest/gtest.h>

#include <vector>

#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;

std::string sda_of(const std::vector<uint16_t>& entries) {
    std::string s;
    for (uint16_t e : entries) s += le16(e);
    return s;
}

// Opens the base with the allocation files as a caller holding the header
// lock would have them.
struct OpenBase : mbtest::TempBase {
    explicit OpenBase(const std::string& sda = "", const std::string& sha = "") {
        create();
        write(".SDA", sda);
        write(".SHA", sha);
        EXPECT_EQ(mb_open(10), 0);
        EXPECT_EQ(mb_lockmbhdr(10), 0);
        EXPECT_EQ(mb_open_da(10), 0);
        EXPECT_EQ(mb_open_ha(10), 0);
    }
    ~OpenBase() {
        mb_close_da();
        mb_close_ha();
    }
};

TEST(Alloc, ReuseModeDataTakesTheFirstFreeRun) {
    struct Case {
        std::vector<uint16_t> before;
        uint32_t length;
        uint16_t refs;
        uint32_t pos;
        std::vector<uint16_t> after;
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 0}, 300, 1, 256, {1, 1, 1, 1, 0}},
        {{1, 0, 1}, 512, 1, 768, {1, 0, 1, 1, 1}},  // no run: appended, entry 1 stays free
        {{1, 1, 0}, 300, 1, 768, {1, 1, 0, 1, 1}},  // a free tail is not joined
        {{}, 10, 1, 0, {1}},
        {{0, 0, 0}, 600, 3, 0, {3, 3, 3}},
        {{2, 0}, 256, 1, 256, {2, 1}},
        {{0}, 0, 1, 256, {0}},  // nothing to take
    };
    for (const Case& c : cases) {
        OpenBase base(sda_of(c.before));
        EXPECT_EQ(mb_allocdat(c.length, c.refs), c.pos) << c.length;
        EXPECT_EQ(base.bytes(".SDA"), sda_of(c.after)) << c.length;
    }
}

TEST(Alloc, ReuseModeHeaders) {
    struct Case {
        std::string before;
        uint32_t length;
        uint32_t pos;
        std::string after;
    };
    const Case cases[] = {
        {"", 124, 0, "\x01"},
        {std::string("\x01\x00\x00\x01\x00", 5), 300, 256, std::string("\x01\x01\x01\x01\x00", 5)},
        {std::string("\x01\x00\x01", 3), 257, 768, std::string("\x01\x00\x01\x01\x01", 5)},
    };
    for (const Case& c : cases) {
        OpenBase base("", c.before);
        EXPECT_EQ(mb_allochdr(c.length), c.pos);
        EXPECT_EQ(base.bytes(".SHA"), c.after);
    }
}

TEST(Alloc, LargeAllocationFileIsScannedAcrossBufferEdges) {
    // 1500 used entries (3000 bytes: more than one read chunk), then a run.
    std::vector<uint16_t> entries(1500, 1);
    entries[1023] = 0;  // a lone free entry split at the chunk edge is not enough
    entries.push_back(0);
    entries.push_back(0);
    OpenBase base(sda_of(entries));
    EXPECT_EQ(mb_allocdat(512, 1), 1500u * 256);
    entries[1500] = entries[1501] = 1;
    EXPECT_EQ(base.bytes(".SDA"), sda_of(entries));
    EXPECT_EQ(mb_allocdat(1, 7), 1023u * 256);
}

// The first run of n free entries from the start, one entry at a time: the
// search the fast one must agree with.
uint64_t plain_first_fit(const std::string& map, int width, uint64_t n) {
    uint64_t run = 0, entries = map.size() / width;
    for (uint64_t e = 0; e < entries; ++e) {
        const bool free = map[e * width] == 0 && (width == 1 || map[e * width + 1] == 0);
        run = free ? run + 1 : 0;
        if (run == n) return e + 1 - n;
    }
    return entries;
}

TEST(Alloc, FastSearchAgreesWithThePlainOne) {
    // Maps larger than one read of the search, used entries whose single
    // bytes are 0 (0x0100, 0x00FF), and free runs placed across word, group
    // and read edges.
    const size_t kRead = 256 * 1024;
    struct Case {
        int width;
        size_t entries;
        std::vector<std::pair<size_t, size_t>> free_runs;  // first entry, length
        uint32_t blocks;
    };
    const Case cases[] = {
        {2, 150000, {{kRead / 2 - 1, 2}}, 2},  // straddles the first read's end
        {2, 150000, {{kRead / 2 - 1, 1}, {kRead / 2 + 1, 1}}, 1},
        {2, 150000, {{3, 1}, {15, 2}, {31, 3}}, 3},  // group edges; only the third fits
        {2, 150000, {{100, 2}, {140000, 5}}, 4},
        {2, 150000, {}, 1},  // none: appended
        {1, 300000, {{kRead - 1, 2}}, 2},
        {1, 300000, {{7, 1}, {31, 1}, {32, 1}, {299998, 2}}, 2},
        {1, 300000, {{8, 1}}, 1},
    };
    for (const Case& c : cases) {
        std::string map;
        for (size_t e = 0; e < c.entries; ++e) {
            if (c.width == 1) map += '\x01';
            else map += (e % 3 == 0) ? le16(0x0100) : (e % 3 == 1 ? le16(0x00FF) : le16(1));
        }
        for (auto [first, len] : c.free_runs)
            for (size_t e = first; e < first + len; ++e)
                for (int b = 0; b < c.width; ++b) map[e * c.width + b] = 0;
        const uint64_t want = plain_first_fit(map, c.width, c.blocks);
        const std::string what = std::to_string(c.width) + "-byte entries, " + std::to_string(c.blocks) + " blocks";
        if (c.width == 2) {
            OpenBase base(map);
            EXPECT_EQ(mb_allocdat(c.blocks * 256, 1), want * 256) << what;
        } else {
            OpenBase base("", map);
            EXPECT_EQ(mb_allochdr(c.blocks * 256), want * 256) << what;
        }
    }
}

TEST(Alloc, AppendModeNeverSearches) {
    OpenBase base(sda_of({0, 0}), std::string(2, '\0'));
    EXPECT_EQ(mb_fallocdat(300, 1), 512u);
    EXPECT_EQ(base.bytes(".SDA"), sda_of({0, 0, 1, 1}));
    EXPECT_EQ(mb_fallochdr(100), 512u);
    EXPECT_EQ(base.bytes(".SHA"), std::string("\0\0\x01", 3));
}

TEST(Alloc, DirectModePositions) {
    OpenBase base;
    EXPECT_EQ(mb_hallocdat(), 0u);
    base.write(".SDT", std::string(300, 'x'));
    EXPECT_EQ(mb_hallocdat(), 512u);
    base.write(".SDT", std::string(512, 'x'));
    EXPECT_EQ(mb_hallocdat(), 512u);
    EXPECT_EQ(mb_hallochdr(32), 0u);  // .SHD of 32 bytes
    ASSERT_EQ(truncate(base.path(".SHD").c_str(), 32 + 256 + 100), 0);
    EXPECT_EQ(mb_hallochdr(32), 512u);  // next header at byte 544
    ASSERT_EQ(truncate(base.path(".SHD").c_str(), 32 + 256), 0);
    EXPECT_EQ(mb_hallochdr(32), 256u);
}

TEST(Alloc, ReleasesAndAddedReferences) {
    OpenBase base(sda_of({3, 0, 1, 0xFFFE}), std::string("\x01\x01\x01", 3));
    EXPECT_EQ(mb_freemsgdat(0, 256, 1), 0);
    EXPECT_EQ(mb_freemsgdat(256, 100, 1), 0);  // 0 stays 0
    EXPECT_EQ(base.bytes(".SDA"), sda_of({2, 0, 1, 0xFFFE}));
    EXPECT_EQ(mb_incdat(512, 300, 5), 0);  // held at 0xFFFF, never wrapped to "free"
    EXPECT_EQ(base.bytes(".SDA"), sda_of({2, 0, 6, 0xFFFF}));
    EXPECT_EQ(mb_freemsgdat(768, 512, 1), 2);  // block 4 is not tracked
    EXPECT_EQ(mb_incdat(1024, 1, 1), 1);
    EXPECT_EQ(mb_freemsghdr(256, 300), 0);
    EXPECT_EQ(base.bytes(".SHA"), std::string("\x01\0\0", 3));

    mb_message msg{};
    msg.header.data_offset = 0;
    ASSERT_EQ(mb_dfield(msg, 0, 300), 0);
    ASSERT_EQ(mb_dfield(msg, 0, 10), 0);  // starts at 300: block 1
    msg.index.header_pos = 32;
    msg.header.length = 124;
    base_status_rec st{0, 1, 32, 0, 0, 0, 0};
    EXPECT_EQ(mb_freemsg(msg, st), 0);
    EXPECT_EQ(base.bytes(".SDA"), sda_of({1, 0, 6, 0xFFFE}));
    EXPECT_EQ(base.bytes(".SHA"), std::string(3, '\0'));
    st.base_flags = 2;  // direct mode: nothing tracked, nothing changed
    EXPECT_EQ(mb_freemsg(msg, st), 0);
    EXPECT_EQ(base.bytes(".SDA"), sda_of({1, 0, 6, 0xFFFE}));
    mb_freemsgmem(msg);
}

TEST(Alloc, NothingOpenFails) {
    mbtest::TempBase base;
    EXPECT_EQ(mb_allocdat(10, 1), mb_alloc_failed);
    EXPECT_EQ(mb_fallochdr(10), mb_alloc_failed);
    EXPECT_EQ(mb_hallocdat(), mb_alloc_failed);
    EXPECT_EQ(mb_freemsgdat(0, 10, 1), 1);
    EXPECT_EQ(mb_freemsghdr(0, 10), 1);
}

}  // namespace
