// Reading back: the index search, headers (sound and damaged), texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;
using mbtest::le32;

// Feeds the read calls index and header bytes written by hand, then checks the results and the
// codes for damage. index_of builds one 20-byte index record and write_index stores a run of them
// with a matching count; RawHeader and read_header do the same for a message header. A read goes
// in a fixed order: mb_open, mb_getmsgidx to find the index record, mb_getmsghdr to load the
// header it points to, then mb_getmsgtxt. What mb_getmsghdr loads stays with the message until
// mb_freemsgmem releases it.
std::string index_of(uint32_t number, uint32_t header_pos = 32) {
    std::string out(20, '\0');
    index_rec idx{};
    idx.number = number;
    idx.header_pos = header_pos;
    mb::encode(idx, reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

// Writes the index and makes the status count its whole records, as a base
// that was added to holds them.
void write_index(const mbtest::TempBase& base, const std::string& sid) {
    base.write(".SID", sid);
    std::string shd = base.bytes(".SHD");
    // The count sits at bytes 12 to 15; 80 bytes of index give 80 / 20 = 4, and a partial record
    // is rounded away. The base header must already be on disk, as replace throws when the string
    // is shorter than 12 bytes.
    shd.replace(12, 4, mbtest::le32(static_cast<uint32_t>(sid.size() / 20)));
    base.write(".SHD", shd);
}

TEST(Index, BinarySearchOverAscendingNumbers) {
    mbtest::TempBase base;
    base.create();
    write_index(base, index_of(1) + index_of(2) + index_of(4) + index_of(5));
    ASSERT_EQ(mb_open(10), 0);
    const std::pair<uint32_t, int> cases[] = {{1, 0}, {2, 1}, {4, 2}, {5, 3}, {3, -1}, {6, -1}, {0xFFFFFFFF, -1}};
    for (auto [number, pos] : cases) {
        mb_message msg{};
        msg.header.number = number;
        EXPECT_EQ(mb_getmsgidx(msg), pos < 0 ? 1 : 0) << number;
        if (pos >= 0) {
            EXPECT_EQ(msg.index_pos, static_cast<uint32_t>(pos));
            EXPECT_EQ(msg.index.number, number);
        }
    }
    // By position when no number is given.
    mb_message msg{};
    // header.number is 0, which selects lookup by position. The lookup at position 4 below depends
    // on this one leaving it 0, or number 4 would be found instead.
    msg.index_pos = 2;
    EXPECT_EQ(mb_getmsgidx(msg), 0);
    EXPECT_EQ(msg.index.number, 4u);
    msg.index_pos = 4;
    EXPECT_EQ(mb_getmsgidx(msg), 1);

    index_rec last{};
    EXPECT_EQ(mb_getlastidx(last), 0);
    EXPECT_EQ(last.number, 5u);
    // A partial record at the end is not a record.
    ASSERT_EQ(std::fseek(sid_fp, 0, SEEK_END), 0);
    // The file now has 83 bytes: 83 / 20 = 4 whole records, the last of them at byte 60.
    ASSERT_EQ(std::fwrite("xyz", 1, 3, sid_fp), 3u);
    EXPECT_EQ(mb_getlastidx(last), 0);
    EXPECT_EQ(last.number, 5u);
    mb_close();
}

TEST(Index, EmptyOrDisorderedIndexEndsTheSearch) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    msg.header.number = 1;
    EXPECT_EQ(mb_getmsgidx(msg), 1);
    index_rec last{};
    EXPECT_EQ(mb_getlastidx(last), -1);
    mb_close();
    std::string sid;
    // With the numbers in no order, halving the range can go astray; the search still has to stop,
    // and a hit must carry the number asked for.
    for (uint32_t n : {9u, 3u, 7u, 1u, 8u, 2u, 6u, 5u, 4u, 0u, 0xFFFFFFFFu}) sid += index_of(n);
    write_index(base, sid);
    ASSERT_EQ(mb_open(10), 0);
    for (uint32_t n = 1; n < 12; ++n) {
        msg.header.number = n;
        const int r = mb_getmsgidx(msg);  // terminates; finds it or not
        if (r == 0) {
            EXPECT_EQ(msg.index.number, n);
        }
    }
    mb_close();
}

// Raw header bytes: the fixed part, data field records, header fields.
struct RawHeader {
    uint16_t version = 0x0120;
    std::string id = std::string("SHD\x1a", 4);
    std::vector<data_field_rec> data;
    std::vector<std::pair<uint16_t, std::string>> fields;
    // The deltas change the stored length and data field count while the bytes stay as they are,
    // so the header lies about its own size.
    int length_delta = 0;
    int count_delta = 0;
    std::string bytes() const {
        // For sound_header: 70 + 10 for one data field + 9 + 11 + 24 for the header fields = 124.
        uint32_t len = 70 + 10 * static_cast<uint32_t>(data.size());
        for (auto& f : fields) len += 4 + static_cast<uint32_t>(f.second.size());
        msg_header_rec h{};
        std::memcpy(h.id, id.data(), 4);
        h.version = version;
        h.length = static_cast<uint16_t>(static_cast<int>(len) + length_delta);
        h.number = 1;
        h.data_field_count = static_cast<uint16_t>(static_cast<int>(data.size()) + count_delta);
        std::string out(70, '\0');
        mb::encode(h, reinterpret_cast<uint8_t*>(out.data()));
        for (auto& d : data) {
            std::string r(10, '\0');
            mb::encode(d, reinterpret_cast<uint8_t*>(r.data()));
            out += r;
        }
        for (auto& f : fields) out += le16(f.first) + le16(static_cast<uint16_t>(f.second.size())) + f.second;
        return out;
    }
};

RawHeader sound_header() {
    RawHeader h;
    h.data = {{0, 0, 7}};
    h.fields = {{0x30, "Sysop"}, {0x00, "Jo Cash"}, {0x60, "Purchase Information"}};
    return h;
}

int read_header(const std::string& raw, mb_message& msg) {
    mbtest::TempBase base;
    base.create();
    std::string shd = base.bytes(".SHD") + raw;
    // Pads to whole 256-byte blocks: a header of 124 bytes becomes 256 and the file 288.
    shd.resize(32 + ((raw.size() + 255) / 256) * 256, '\0');
    base.write(".SHD", shd);
    write_index(base, index_of(1));
    // 99 and 98 mark a failed setup; the codes expected from mb_getmsghdr are 0 or negative, so
    // the two can't be mixed up.
    if (mb_open(10) != 0) return 99;
    msg = mb_message{};
    msg.index_pos = 0;
    if (mb_getmsgidx(msg) != 0) return 98;
    const int r = mb_getmsghdr(msg);
    mb_close();
    return r;
}

TEST(Header, ReadsFieldsAndViews) {
    RawHeader h = sound_header();
    h.fields.push_back({0x31, std::string("\x02\x01", 2)});
    h.fields.push_back({0x32, le16(5)});
    h.fields.push_back({0x33, "1:2/3"});
    h.fields.push_back({0x77, ""});  // unknown and empty: carried, no view
    mb_message msg;
    ASSERT_EQ(read_header(h.bytes(), msg), 0);
    EXPECT_STREQ(msg.to, "Sysop");
    EXPECT_STREQ(msg.from, "Jo Cash");
    EXPECT_STREQ(msg.subj, "Purchase Information");
    // Stored low byte first: 02 01 reads as 0x0102.
    EXPECT_EQ(msg.to_agent, 0x0102);
    EXPECT_EQ(msg.to_net.type, 5);
    EXPECT_STREQ(msg.to_net.addr, "1:2/3");
    EXPECT_EQ(msg.header_field_count, 7);
    EXPECT_EQ(msg.header_fields[6].type, 0x77);
    EXPECT_EQ(msg.header_field_data[6][0], 0);
    EXPECT_EQ(msg.header.data_field_count, 1);
    EXPECT_EQ(msg.data_fields[0].length, 7u);
    EXPECT_EQ(msg.index.number, 1u);
    mb_freemsgmem(msg);
}

TEST(Header, SecondSenderMarksForwarded) {
    RawHeader h = sound_header();
    h.fields.push_back({0x00, "Second"});
    h.fields.push_back({0x01, le16(9)});
    h.fields.push_back({0x04, "ext"});
    mb_message msg;
    ASSERT_EQ(read_header(h.bytes(), msg), 0);
    EXPECT_STREQ(msg.from, "Jo Cash");
    // The agent and ext fields came after the second sender, so they must not be credited to the
    // first.
    EXPECT_EQ(msg.from_agent, 0);
    EXPECT_EQ(msg.from_ext, nullptr);
    mb_freemsgmem(msg);
}

TEST(Header, DamagedHeadersGiveTheirCodes) {
    struct Case {
        const char* what;
        RawHeader h;
        int result;
    };
    auto with = [](auto change) {
        RawHeader h = sound_header();
        change(h);
        return h;
    };
    // The lengths start from 124. With -3 the last field ends 3 bytes past the stated 121; with +2
    // two bytes are left over, too few for a 4-byte field head; with +400 the header claims to
    // reach byte 556 of a 288-byte file. 6000 extra data fields would need 60000 bytes more than
    // the header has.
    const Case cases[] = {
        {"wrong id", with([](RawHeader& h) { h.id = "SHDX"; }), -2},
        {"version 0x010F", with([](RawHeader& h) { h.version = 0x010F; }), -9},
        {"version 0x0110", with([](RawHeader& h) { h.version = 0x0110; }), 0},
        {"no sender", with([](RawHeader& h) { h.fields.erase(h.fields.begin() + 1); }), -7},
        {"data fields beyond length", with([](RawHeader& h) { h.count_delta = 6000; }), -8},
        {"field runs past length", with([](RawHeader& h) { h.length_delta = -3; }), -6},
        {"head runs past length", with([](RawHeader& h) { h.length_delta = 2; }), -5},
        {"length past the file", with([](RawHeader& h) { h.length_delta = 400; }), -5},
        {"field bytes past the file", with([](RawHeader& h) {
             h.fields.push_back({0x99, ""});
             h.length_delta = 60000;
         }),
         -6},
    };
    for (const Case& c : cases) {
        mb_message msg;
        std::string raw = c.h.bytes();
        if (std::string(c.what) == "field bytes past the file") {
            // The last two bytes are the length of the 0x99 field. The stated header length, 128 +
            // 60000 = 60128, makes room for it, so the field fits the header and fails for want of
            // bytes in the file.
            raw.replace(raw.size() - 2, 2, le16(60000));  // claims 60000 bytes
        }
        EXPECT_EQ(read_header(raw, msg), c.result) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(msg.header_fields, nullptr) << c.what;
            EXPECT_EQ(msg.from, nullptr) << c.what;
        }
        mb_freemsgmem(msg);
    }
    // A header position beyond the file: the fixed header cannot be read.
    mbtest::TempBase base;
    base.create();
    // The index lookup doesn't read the header, so it succeeds and the error comes from
    // mb_getmsghdr.
    write_index(base, index_of(1, 4096));
    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    ASSERT_EQ(mb_getmsgidx(msg), 0);
    EXPECT_EQ(mb_getmsghdr(msg), -1);
    mb_close();
}

TEST(Header, TextReadsBackAndIsBounded) {
    mbtest::TempBase base;
    base.create();
    mbtest::Post p;
    p.text = std::string(700, 't') + "end";
    ASSERT_EQ(mbtest::post(p), "");
    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    msg.header.number = 1;
    ASSERT_EQ(mb_getmsgidx(msg), 0);
    ASSERT_EQ(mb_getmsghdr(msg), 0);
    std::string text;
    EXPECT_EQ(mb_getmsgtxt(msg, text), 0);
    EXPECT_EQ(text, p.text);
    msg.data_fields[0].length = 0xFFFFFFF0u;  // as a damaged header might say
    text.clear();
    EXPECT_EQ(mb_getmsgtxt(msg, text), -1);
    mb_freemsgmem(msg);
    mb_close();
}

// Data fields that each claim the whole data file cannot add up to more
// text than the file holds.
TEST(Header, TextOfOverlappingFieldsIsBounded) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mbtest::post({}), "");
    base.write(".SDT", std::string(60000, 'd'));
    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    msg.header.number = 1;
    ASSERT_EQ(mb_getmsgidx(msg), 0);
    ASSERT_EQ(mb_getmsghdr(msg), 0);
    mb_freemsgmem(msg);
    // The loaded fields were freed above, so this array takes their place and the mb_freemsgmem at
    // the end releases it; hence calloc rather than new.
    msg.header.data_field_count = 4000;
    msg.data_fields = static_cast<data_field_rec*>(std::calloc(4000, sizeof(data_field_rec)));
    ASSERT_NE(msg.data_fields, nullptr);
    // Each field alone fits the file; together they claim 4000 * 60000 = 240,000,000 bytes.
    for (int i = 0; i < 4000; ++i) msg.data_fields[i] = {0, 0, 60000};
    std::string text;
    EXPECT_EQ(mb_getmsgtxt(msg, text), -1);
    EXPECT_LE(text.size(), 60000u);
    mb_freemsgmem(msg);
    mb_close();
}

// Reads go to the file, not to what a stream buffered before another
// opener changed it.
TEST(Header, ReadsSeeWhatAnotherOpenerWrote) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mbtest::post({}), "");
    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    msg.header.number = 1;
    ASSERT_EQ(mb_getmsgidx(msg), 0);
    ASSERT_EQ(mb_getmsghdr(msg), 0);
    EXPECT_STREQ(msg.to, "Sysop");
    mb_freemsgmem(msg);
    FILE* other = std::fopen(base.path(".SHD").c_str(), "r+b");
    ASSERT_NE(other, nullptr);
    // 84 = 70 fixed bytes + 10 for the data field + 4 for the field head. Five bytes replace five,
    // so the stored lengths still hold.
    ASSERT_EQ(std::fseek(other, 32 + 84, SEEK_SET), 0);  // the recipient's bytes
    ASSERT_EQ(std::fwrite("Tuvwx", 1, 5, other), 5u);
    ASSERT_EQ(std::fseek(other, 8, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite("\x07", 1, 1, other), 1u);  // last_number
    std::fclose(other);
    ASSERT_EQ(mb_getmsghdr(msg), 0);
    EXPECT_STREQ(msg.to, "Tuvwx");
    mb_freemsgmem(msg);
    base_status_rec st{};
    ASSERT_EQ(mb_getstatus(st), 0);
    EXPECT_EQ(st.last_number, 7u);
    mb_close();
}

}  // namespace
