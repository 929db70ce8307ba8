// The consistency check on bases posted into as the door does, then damaged
// one planted fault at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "mblib/mbcheck.h"
#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;
using mbtest::le32;

// Three messages: data blocks 0, 1-2 and 3; header blocks 0, 1 and 2 (at
// bytes 32, 288 and 544 of .SHD); index records at 0, 20 and 40.
void build(const mbtest::TempBase& base, uint16_t flags) {
    // Both modes place the three messages at the same blocks (flags 0 is reuse, 2 is direct), so
    // the byte offsets used in the table below hold whichever flags are given.
    base.create(flags);
    // One Post serves all three messages, so a change made for one carries on to the next: the
    // third is stamped 120 later than the first.
    mbtest::Post p;
    p.text = "Hello";
    ASSERT_EQ(mbtest::post(p), "");
    // The check counts 302 data bytes for this text, which is more than one 256-byte block.
    // Message 2 therefore takes data blocks 1 and 2, bytes 256 to 557 of .SDT, and the rows about
    // shared or cut data blocks rely on that.
    p.text = std::string(300, 'x');
    p.time += 60;
    ASSERT_EQ(mbtest::post(p), "");
    p.text = "Bye";
    // This 12-byte subject makes the third header 70 + 10 + (4 + 5) + (4 + 6) + (4 + 12) = 115
    // bytes long, the length that the torn header row expects to see reported.
    p.subj = "Your receipt";
    p.time += 60;
    ASSERT_EQ(mbtest::post(p), "");
}

// Overwrites bytes in place by reading the whole file, changing it and writing it back. The file
// keeps its size, so a planted fault is a wrong value and not also a wrong length.
void patch(const mbtest::TempBase& base, const char* ext, size_t at, const std::string& bytes) {
    std::string data = base.bytes(ext);
    // Without this bound, a replacement running over the end would lengthen the file. A failed
    // ASSERT returns from patch alone, leaving the file unwritten and the test marked as failed.
    ASSERT_LE(at + bytes.size(), data.size()) << ext;
    data.replace(at, bytes.size(), bytes);
    base.write(ext, data);
}

// Keeps the first size bytes. For .SHD, kHdr3 + 100 is byte 644, inside the third header (544 to
// 658), which is a fault; kHdr3 + 200 is byte 744, past that header but short of its block's end
// at 800, which only earns a note.
void cut(const mbtest::TempBase& base, const char* ext, size_t size) {
    std::filesystem::resize_file(base.path(ext), size);
}

void append(const mbtest::TempBase& base, const char* ext, const std::string& bytes) {
    base.write(ext, base.bytes(ext) + bytes);
}

// Ends each line with a newline, so a sought text, none of which holds a newline, can match only
// within one reported line. No lines give an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

// Header blocks are 256 bytes and start after the 32-byte base header: 32 + 256 = 288, and 288 +
// 256 = 544.
constexpr size_t kHdr1 = 32, kHdr2 = 288, kHdr3 = 544;                    // header positions in .SHD
// Skips the fixed 70 bytes, one 10-byte data field record and two header fields, each a 4-byte
// head plus its text. The last 2 steps over the subject's type to its length, at byte 133; the
// type itself is at kSubjectLen1 - 2.
constexpr size_t kSubjectLen1 = kHdr1 + 70 + 10 + (4 + 5) + (4 + 6) + 2;  // after "Sysop" and "Caller"

// One row of the table. The note is looked at only when expected is empty; a row with neither
// demands that the check reports nothing at all.
struct Damage {
    const char* what;
    uint16_t flags;  // base_flags of the base built
    std::function<void(const mbtest::TempBase&)> plant;
    const char* expected;        // a text one reported line contains; "" for a consistent base
    const char* note = nullptr;  // for a consistent base: a text one note contains
};

// What a post stopped before its status write leaves: the new message's
// blocks marked, its header and its index record written past the count.
void post_stopped_before_status(const mbtest::TempBase& b) {
    // Both values must go back together. With only the last number lowered, message 3 would still
    // be counted and its number would be reported as a fault, as another row shows.
    patch(b, ".SHD", 8, le32(2));   // last_number
    patch(b, ".SHD", 12, le32(2));  // message_count
}

// Offsets within a message header: 8 length, 32 number, 64 data offset, 70 first data field
// record. Within a 20-byte .SID record: 4 subject key, 6 attributes, 8 header position, 12 number,
// 16 time; so 20 + 12 is the number of message 2. A .SDA entry is two bytes and a .SHA entry one,
// so byte 6 of .SDA belongs to data block 3.
const Damage kDamages[] = {
    {"clean, reuse mode", 0, [](auto&) {}, ""},
    {"clean, direct mode", 2, [](auto&) {}, ""},
    // .SHD: base header and status
    {"no .SHD", 0, [](auto& b) { std::filesystem::remove(b.path(".SHD")); }, ".SHD is missing"},
    {"short .SHD", 0, [](auto& b) { cut(b, ".SHD", 20); }, "fewer than the 32"},
    {"wrong base id", 0, [](auto& b) { patch(b, ".SHD", 0, "SMX"); }, "base id"},
    {"old base version", 0, [](auto& b) { patch(b, ".SHD", 4, le16(0x010F)); }, "base version 0x010F"},
    {"status counts a message more", 0, [](auto& b) { patch(b, ".SHD", 12, le32(4)); },
     ".SID holds 3 records, the status counts 4 messages"},
    {"status last number behind", 0, [](auto& b) { patch(b, ".SHD", 8, le32(2)); },
     "message number 3 is beyond the status's last number 2"},
    {"header area inside the base header", 0, [](auto& b) { patch(b, ".SHD", 16, le32(16)); },
     "header area starts at byte 16"},
    {"header area torn inside a header", 0, [](auto& b) { cut(b, ".SHD", kHdr3 + 100); },
     "length 115 runs past the end of .SHD"},
    {"header area torn after the last header", 0, [](auto& b) { cut(b, ".SHD", kHdr3 + 200); }, "",
     "ends inside a block"},
    // .SHD: message headers
    {"header number differs", 0, [](auto& b) { patch(b, ".SHD", kHdr2 + 32, le32(7)); },
     "number 7, the index record 1 says 2"},
    {"header id clobbered", 0, [](auto& b) { patch(b, ".SHD", kHdr2, "XXXX"); }, "no header id"},
    {"header field overruns the length", 0, [](auto& b) { patch(b, ".SHD", kSubjectLen1, le16(200)); },
     "header field type 0x60 of 200 bytes overruns the length"},
    {"length too short for the data fields", 0, [](auto& b) { patch(b, ".SHD", kHdr1 + 8, le16(75)); },
     "cannot hold its 1 data field records"},
    {"no subject", 0, [](auto& b) { patch(b, ".SHD", kSubjectLen1 - 2, le16(0x61)); }, "no subject field"},
    {"data field offset", 0, [](auto& b) { patch(b, ".SHD", kHdr1 + 70 + 2, le32(5)); }, "data field 0 starts at 5"},
    {"data offset off a block", 0, [](auto& b) { patch(b, ".SHD", kHdr3 + 64, le32(1000)); },
     "data offset 1000 is not on a data block"},
    {"two messages share a data block", 0, [](auto& b) { patch(b, ".SHD", kHdr3 + 64, le32(512)); },
     ".SDT data block 2: reference count in .SDA differs"},
    {"two messages share a data block counted twice", 0,
     [](auto& b) {
         // Byte 512 is data block 2, the second block of message 2, so that block now has two
         // users.
         patch(b, ".SHD", kHdr3 + 64, le32(512));
         // Entry 2 starts at byte 4. Its count rises to 2 for the two users, and entry 3 falls to
         // 0 because message 3 has left that block. With the counts matching, sharing is no fault
         // in reuse mode.
         patch(b, ".SDA", 4, le16(2) + le16(0));
     },
     ""},
    {"two messages share a data block, direct mode", 2, [](auto& b) { patch(b, ".SHD", kHdr3 + 64, le32(512)); },
     ".SDT data block 2: used by more than one message"},
    // .SDT
    {"data file cut", 0, [](auto& b) { cut(b, ".SDT", 500); }, ".SDT ends at byte 500, inside the 302 data bytes"},
    {"data file cut, direct mode", 2, [](auto& b) { cut(b, ".SDT", 700); }, ".SDT ends at byte 700"},
    // .SID
    {"index number out of order", 0, [](auto& b) { patch(b, ".SID", 20 + 12, le32(1)); },
     "message number 1 does not follow 1"},
    {"index number zero", 0, [](auto& b) { patch(b, ".SID", 12, le32(0)); }, "message number 0"},
    {"index header position off a block", 0, [](auto& b) { patch(b, ".SID", 20 + 8, le32(300)); },
     "header position 300 is not on a header block"},
    {"index header position past the file", 0, [](auto& b) { patch(b, ".SID", 20 + 8, le32(32 + 256 * 9)); },
     "beyond the end of .SHD"},
    {"two index records share a header", 0, [](auto& b) { patch(b, ".SID", 40 + 8, le32(kHdr2)); },
     ".SHD header block 1 is used by messages 2 and 3"},
    {"index subject key", 0, [](auto& b) { patch(b, ".SID", 4, le16(0x1234)); }, "subject key 0x1234"},
    {"index time", 0, [](auto& b) { patch(b, ".SID", 40 + 16, le32(5)); }, "time 5, the header's import time"},
    {"index attributes", 0, [](auto& b) { patch(b, ".SID", 6, le16(2)); }, "attributes 0x0002, the header has 0x0000"},
    {"index partial record past the count", 0, [](auto& b) { append(b, ".SID", "abc"); }, "",
     ".SID ends in a partial record of 3 bytes"},
    {"a post stopped before its status write", 0, post_stopped_before_status, "",
     ".SID record 2 lies past the 2 messages the status counts"},
    {"a post stopped before its status write, direct mode", 2, post_stopped_before_status, "",
     ".SID record 2 lies past the 2 messages the status counts"},
    {"index missing", 0, [](auto& b) { std::filesystem::remove(b.path(".SID")); },
     ".SID holds 0 records (the file is missing)"},
    // .SDA
    {"used data block marked free", 0, [](auto& b) { patch(b, ".SDA", 2, le16(0)); },
     ".SDT data block 1: used by a message but marked free in .SDA"},
    {"data reference count too high", 0, [](auto& b) { patch(b, ".SDA", 6, le16(2)); },
     ".SDT data block 3: reference count in .SDA differs"},
    {"data block marked but unused", 0, [](auto& b) { append(b, ".SDA", le16(1) + le16(1)); }, "",
     ".SDT data blocks 4-5: marked in use in .SDA but no message uses it"},
    {"data map cut", 0, [](auto& b) { cut(b, ".SDA", 4); },
     ".SDT data blocks 2-3: used by a message but beyond the end of .SDA"},
    {"data map partial entry", 0, [](auto& b) { append(b, ".SDA", std::string(1, '\0')); },
     ".SDA ends in a partial entry"},
    // .SHA
    {"used header block marked free", 0, [](auto& b) { patch(b, ".SHA", 0, std::string(1, '\0')); },
     ".SHD header block 0: used by a message but marked free in .SHA"},
    {"header map entry not 0 or 1", 0, [](auto& b) { patch(b, ".SHA", 1, "\x05"); },
     ".SHD header block 1: entry in .SHA is neither 0 nor 1"},
    {"header block marked but unused", 0, [](auto& b) { append(b, ".SHA", "\x01"); }, "",
     ".SHD header block 3: marked in use in .SHA but no message uses it"},
    {"header map missing", 0, [](auto& b) { std::filesystem::remove(b.path(".SHA")); },
     ".SHD header blocks 0-2: used by a message but beyond the end of .SHA"},
};

// Builds a new base for each row, so faults never add up.
TEST(Check, FindsEachPlantedFault) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        mbtest::TempBase base;
        build(base, d.flags);
        d.plant(base);
        std::vector<std::string> notes;
        const auto lines = mb_check(base.dir + "/TEST", &notes);
        if (*d.expected == 0) {
            EXPECT_TRUE(lines.empty()) << joined(lines);
            if (d.note) EXPECT_NE(joined(notes).find(d.note), std::string::npos) << joined(notes);
            else EXPECT_TRUE(notes.empty()) << joined(notes);
        } else {
            // One fault may upset several checks, so other lines are allowed beside the expected
            // one, and notes are not examined here.
            EXPECT_NE(joined(lines).find(d.expected), std::string::npos) << joined(lines);
        }
    }
}

TEST(Check, ReadsOnlyAndCreatesNothing) {
    mbtest::TempBase base;
    build(base, 0);
    const std::string shd = base.bytes(".SHD"), sda = base.bytes(".SDA");
    EXPECT_TRUE(mb_check(base.dir + "/TEST").empty());
    EXPECT_EQ(base.bytes(".SHD"), shd);
    EXPECT_EQ(base.bytes(".SDA"), sda);

    // No create() call here, so the directory holds no base files.
    mbtest::TempBase empty;
    // The exact comparison also requires that a missing .SHD is the sole complaint, with no lines
    // about the other four files.
    EXPECT_EQ(mb_check(empty.dir + "/TEST"), std::vector<std::string>{".SHD is missing"});
    EXPECT_TRUE(std::filesystem::is_empty(empty.dir));
}

TEST(Check, NamesInAnyCase) {
    mbtest::TempBase base;
    build(base, 0);
    for (const char* ext : {".SHD", ".SDT", ".SID", ".SDA", ".SHA"}) {
        std::string lower = ext;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Changes the stem as well as the extension, so no file is left under the spelling passed
        // to mb_check.
        std::filesystem::rename(base.path(ext), base.dir + "/test" + lower);
    }
    // A missing .SHD, .SID or .SHA is reported as a fault, so an empty result means those were
    // found under their new names.
    EXPECT_TRUE(mb_check(base.dir + "/TEST").empty());
}

TEST(Check, ManyFaultsEndInACount) {
    mbtest::TempBase base;
    build(base, 0);
    // Every other header map entry bad: one line per entry, far too many.
    std::string junk;
    // The zeros keep the bad entries apart, since neighbouring blocks with the same fault can be
    // reported as one range. Adding single chars also keeps the zero bytes, which a string literal
    // would end at.
    for (int i = 0; i < 1000; ++i) junk += (i % 2) ? '\x07' : '\x00';
    append(base, ".SHA", junk);
    const auto lines = mb_check(base.dir + "/TEST");
    // Stops here when there are no lines, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    // 500 of the 1000 added entries are bad, so staying under 300 lines shows that the report is
    // capped.
    EXPECT_LT(lines.size(), 300u);
    EXPECT_NE(lines.back().find("more inconsistencies"), std::string::npos) << lines.back();
}

}  // namespace
