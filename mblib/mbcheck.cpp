// The read-only consistency check of a message base.
//
// The files are opened read-only with plain descriptors (no stream, no share
// mode, no lock), so a check never changes a base nor creates a missing file.
// Nothing is allocated from a value read out of a file: the per-block
// tables are sized by the files' lengths, capped at what the 32-bit
// positions of the format can reach.
#include "mblib/mbcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mblib/mbadd.h"
#include "mblib/mballoc.h"
#include "mblib/mbio.h"
#include "mblib/records.h"
#include "platform/dospath.h"

namespace {

// The cap applies separately to each list of a report, so 250 inconsistencies give 200 lines and a
// closing "... and 50 more inconsistencies".
constexpr size_t kMaxLines = 200;                           // then only counted
// Works out to 16777216 blocks. With every table at this size, the data counters take 32 MB and
// the header owners 64 MB, however large the files claim to be.
constexpr uint64_t kMaxBlocks = (uint64_t{1} << 32) / 256;  // reachable by 32-bit positions

// A bounded list of lines: after kMaxLines the rest are only counted.
class Lines {
public:
    // The format attribute counts the implicit this as argument 1, so fmt is 2; the 0 says the
    // arguments come as a va_list and only the format string can be checked.
    [[gnu::format(printf, 2, 0)]] void vadd(const char* fmt, va_list ap) {
        if (lines_.size() >= kMaxLines) {
            ++dropped_;
            return;
        }
        // vsnprintf cuts a longer line to 255 characters and still ends it with a zero byte.
        char buf[256];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        lines_.emplace_back(buf);
    }
    // Hands the lines over by moving them out, so it is meant to be called once, after the last
    // vadd. The closing line is added past the cap, which makes 201 lines the largest result.
    std::vector<std::string> take(const char* what) {
        if (dropped_) lines_.push_back("... and " + std::to_string(dropped_) + " more " + what);
        return std::move(lines_);
    }

private:
    std::vector<std::string> lines_;
    uint64_t dropped_ = 0;
};

// Inconsistencies, and notes: what a reader and the next writer accept,
// such as the leftovers of an addition stopped before its status write.
class Report {
public:
    [[gnu::format(printf, 2, 3)]] void add(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        faults_.vadd(fmt, ap);
        va_end(ap);
    }
    [[gnu::format(printf, 2, 3)]] void note(const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        notes_.vadd(fmt, ap);
        va_end(ap);
    }
    std::vector<std::string> take_faults() { return faults_.take("inconsistencies"); }
    std::vector<std::string> take_notes() { return notes_.take("notes"); }

private:
    // Two separate lists, each with its own cap: a flood of notes cannot push inconsistencies out
    // of the result.
    Lines faults_, notes_;
};

// What is wrong with a run of blocks; a note when it harms no one.
struct Fault {
    const char* text;
    // True sends the line to the notes, false to the inconsistencies; Runs::flush makes that
    // choice.
    bool note;
};

// One base file opened read-only; a missing file reads as empty.
struct File {
    int fd = -1;
    // The length at the time of opening. It is not refreshed, and it bounds the reads as well as
    // the block tables.
    uint64_t size = 0;
    bool present = false;
    File(const std::string& base, const char* ext) {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link; such a
        // file then counts as missing.
        fd = ::open(plat::dos_path(base + ext).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        // Directories, devices and the like have no usable length, so they are closed again and
        // treated as a missing file.
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd);
            fd = -1;
        }
        if (fd < 0) return;
        present = true;
        size = static_cast<uint64_t>(st.st_size);
    }
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would hold the same descriptor, and both destructors would close it.
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // All or nothing: a range that reaches past the recorded size fails without reading. The test
    // is written as n <= size - pos, after pos <= size, so that neither a sum nor the difference
    // can wrap for a position taken from a file.
    bool read(uint64_t pos, void* buf, size_t n) const {
        return fd >= 0 && pos <= size && n <= size - pos && mb::pread_all(fd, buf, n, pos);
    }
};

// Collects consecutive blocks that share one fault into a single line.
class Runs {
public:
    Runs(Report& report, const char* what) : report_(report), what_(what) {}
    // Block k has fault kind (0: none); faults[kind] says what is wrong.
    void note(uint64_t k, int kind, const Fault* faults) {
        // Expects blocks in rising order. With kinds 0, 3, 3, 0 for blocks 4 to 7, block 5 opens a
        // run, block 6 extends it and block 7 flushes it as "blocks 5-6". Sound blocks form runs
        // of kind 0, which flush drops silently.
        if (kind == kind_ && k == last_ + 1) {
            last_ = k;
            return;
        }
        flush();
        kind_ = kind;
        first_ = last_ = k;
        // Only the pointer is kept, and it is used at the next flush, so the table must outlive
        // the run; the callers pass static arrays.
        faults_ = faults;
    }
    // Must also be called after the last block, since a run is otherwise written only when a
    // different one begins and the destructor does not do it.
    void flush() {
        if (kind_ == 0) return;
        const Fault& f = faults_[kind_];
        auto add = f.note ? &Report::note : &Report::add;
        if (first_ == last_)
            (report_.*add)("%s block %llu: %s", what_, static_cast<unsigned long long>(first_), f.text);
        else
            (report_.*add)("%s blocks %llu-%llu: %s", what_, static_cast<unsigned long long>(first_),
                           static_cast<unsigned long long>(last_), f.text);
        // Makes a second flush without a note in between do nothing.
        kind_ = 0;
    }

private:
    Report& report_;
    const char* what_;
    int kind_ = 0;
    uint64_t first_ = 0, last_ = 0;
    const Fault* faults_ = nullptr;
};

// The field text carries no terminating zero, so strnlen stops at n, and the copy supplies the
// terminator that c_str() needs. An empty field gives the key of the empty string.
uint16_t key_of(const uint8_t* bytes, size_t n) {
    // The key is taken over the text as a reader's view holds it: up to a
    // zero byte, lower-cased A to Z only.
    std::string s(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), n));
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return crc16(s.c_str());
}

// What the checks of the messages learn about block use.
struct Usage {
    std::vector<bool> header_used;       // per header block: a message's header lies in it
    std::vector<uint32_t> header_owner;  // per used header block: the number of that message
    std::vector<uint16_t> data_refs;     // per data block: messages using it (saturating)
};

// The state of one check. check_base_header has to succeed first, because it fills status and
// sizes the tables; check_index then records block use through check_message and check_data; the
// two map checks compare that use with the allocation files.
struct Base {
    Report& report;
    base_status_rec status{};
    File shd, sdt, sid, sda, sha;
    uint64_t header_blocks = 0;  // blocks of the header area, a partial last one included
    // The larger of the two counts: a .SDT of 1000 bytes (4 blocks) beside a .SDA of 12 bytes (6
    // entries) gives 6.
    uint64_t data_blocks = 0;    // blocks of .SDT (a partial last one included) or of .SDA
    Usage use;
    // Holds the whole header of the message being checked; kept as a member so that its memory is
    // reused from one message to the next.
    std::vector<uint8_t> buf;

    Base(Report& r, const std::string& path)
        : report(r), shd(path, ".SHD"), sdt(path, ".SDT"), sid(path, ".SID"), sda(path, ".SDA"), sha(path, ".SHA") {}

    bool direct() const { return (status.base_flags & mb::kDirectMode) != 0; }

    bool check_base_header();
    void check_index();
    void check_message(uint64_t pos, const index_rec& idx);
    void check_data(uint32_t header_pos, uint32_t number, const msg_header_rec& h, const uint8_t* records);
    void check_data_map();
    void check_header_map();
};

// Returns false when the rest of the base cannot be located, and the caller then skips all other
// checks. A low version alone is reported but does not stop the check.
bool Base::check_base_header() {
    if (!shd.present) {
        report.add(".SHD is missing");
        return false;
    }
    uint8_t b[mb::kHeaderStart];
    if (!shd.read(0, b, sizeof b)) {
        report.add(".SHD holds %llu bytes, fewer than the 32 of the base header and status",
                   static_cast<unsigned long long>(shd.size));
        return false;
    }
    const auto head = mb::decode<base_header_rec>(b);
    if (std::memcmp(head.id, mb::kBaseId, 4) != 0) {
        report.add(".SHD does not begin with the base id \"SMB\\x1a\"");
        return false;
    }
    if (head.version < mb::kMinVersion) report.add(".SHD base version 0x%04X is below 0x0110", head.version);
    status = mb::decode<base_status_rec>(b + base_header_rec::kBytes);
    if (status.header_start < mb::kHeaderStart) {
        report.add("status: header area starts at byte %u, inside the base header", status.header_start);
        return false;
    }
    // A start equal to the file size is accepted: that is a base with no headers yet. Passing this
    // test also keeps the subtraction for the area below from wrapping.
    if (status.header_start > shd.size) {
        report.add("status: header area starts at byte %u, beyond the end of .SHD (%llu bytes)", status.header_start,
                   static_cast<unsigned long long>(shd.size));
        return false;
    }
    const uint64_t area = shd.size - status.header_start;
    // A header that lies in the torn last block is reported with its
    // header; torn padding alone is what a stopped write leaves, and the
    // next header is placed on a whole block anyway.
    if (area % mb::kBlockSize)
        report.note(".SHD header area of %llu bytes ends inside a block", static_cast<unsigned long long>(area));
    // Rounds up: an area of 600 bytes is 3 blocks, the last one holding 88 bytes, so a header in
    // the torn block still has a table entry.
    header_blocks = std::min<uint64_t>((area + mb::kBlockSize - 1) / mb::kBlockSize, kMaxBlocks);
    // Data blocks are counted as far as .SDT or .SDA reaches, so that a block
    // that .SDA tracks past a cut .SDT is still seen as used.
    data_blocks = std::min<uint64_t>(std::max((sdt.size + mb::kBlockSize - 1) / mb::kBlockSize, sda.size / 2),
                                     kMaxBlocks);
    // From here on an index into these tables must be tested against header_blocks or data_blocks,
    // since the positions in the records may point anywhere.
    use.header_used.assign(header_blocks, false);
    use.header_owner.assign(header_blocks, 0);
    use.data_refs.assign(data_blocks, 0);
    return true;
}

void Base::check_index() {
    // Readers see the records the status counts. Records past them, whole or
    // not, are what an addition stopped before its status write leaves; the
    // next addition overwrites them.
    const uint64_t whole = sid.size / index_rec::kBytes;
    // With 12 whole records and a count of 10, records 0 to 9 are checked and record 10 is named
    // in a note; with 8 whole records all 8 are checked and the shortage is reported.
    const uint64_t records = std::min<uint64_t>(whole, status.message_count);
    if (whole < status.message_count)
        report.add(".SID holds %llu records%s, the status counts %u messages", static_cast<unsigned long long>(whole),
                   sid.present ? "" : " (the file is missing)", status.message_count);
    if (whole > records)
        report.note(".SID record %llu lies past the %u messages the status counts; readers ignore it",
                    static_cast<unsigned long long>(records), status.message_count);
    if (sid.size % index_rec::kBytes)
        report.note(".SID ends in a partial record of %llu bytes; readers ignore it",
                    static_cast<unsigned long long>(sid.size % index_rec::kBytes));

    constexpr uint64_t kChunk = 1024;  // records read at once
    std::vector<uint8_t> chunk(kChunk * index_rec::kBytes);
    // The highest number seen so far, not simply the previous one.
    uint64_t prev = 0;
    for (uint64_t first = 0; first < records; first += kChunk) {
        const uint64_t n = std::min(kChunk, records - first);
        // Stops the index check only. The messages from this record on are then not counted as
        // users of their blocks, and the map checks that still follow can list those blocks as
        // used by no message.
        if (!sid.read(first * index_rec::kBytes, chunk.data(), n * index_rec::kBytes)) {
            report.add(".SID could not be read at record %llu", static_cast<unsigned long long>(first));
            return;
        }
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t pos = first + i;
            const auto idx = mb::decode<index_rec>(chunk.data() + i * index_rec::kBytes);
            // Zero gets its own line and, through the else, is not reported a second time as out
            // of order.
            if (idx.number == 0) report.add(".SID record %llu: message number 0", static_cast<unsigned long long>(pos));
            else if (idx.number <= prev)
                report.add(".SID record %llu: message number %u does not follow %llu",
                           static_cast<unsigned long long>(pos), idx.number, static_cast<unsigned long long>(prev));
            if (idx.number > status.last_number)
                report.add(".SID record %llu: message number %u is beyond the status's last number %u",
                           static_cast<unsigned long long>(pos), idx.number, status.last_number);
            // Keeping the maximum means one low number does not lower the bar: for 5, 3, 4 both 3
            // and 4 are reported as not following 5.
            prev = std::max<uint64_t>(prev, idx.number);
            // Runs even when the number was faulty, so that the message's blocks are still entered
            // in the usage tables.
            check_message(pos, idx);
        }
    }
}

void Base::check_message(uint64_t pos, const index_rec& idx) {
    const auto at = static_cast<unsigned long long>(pos);
    const uint32_t number = idx.number;
    // For a position before header_start this difference wraps, but the comparison in the next
    // test catches that case first. With header_start 32, position 544 gives 512, which is block
    // 2, while position 600 gives 568 and is refused.
    const uint64_t rel = uint64_t{idx.header_pos} - status.header_start;
    if (idx.header_pos < status.header_start || rel % mb::kBlockSize) {
        report.add(".SID record %llu (message %u): header position %u is not on a header block", at, number,
                   idx.header_pos);
        return;
    }
    uint8_t fixed[msg_header_rec::kBytes];
    if (!shd.read(idx.header_pos, fixed, sizeof fixed)) {
        report.add(".SID record %llu (message %u): header position %u is beyond the end of .SHD", at, number,
                   idx.header_pos);
        return;
    }
    const auto h = mb::decode<msg_header_rec>(fixed);
    // Without the id the other fields mean nothing, so the check of this message ends and no block
    // is claimed for it.
    if (std::memcmp(h.id, mb::kHeaderId, 4) != 0) {
        report.add(".SHD header at %u (message %u): no header id \"SHD\\x1a\"", idx.header_pos, number);
        return;
    }
    if (h.version < mb::kMinVersion)
        report.add(".SHD header at %u (message %u): version 0x%04X is below 0x0110", idx.header_pos, number, h.version);
    if (h.number != number)
        report.add(".SHD header at %u: number %u, the index record %llu says %u", idx.header_pos, h.number, at, number);
    if (h.attributes != idx.attributes)
        report.add(".SID record %llu (message %u): attributes 0x%04X, the header has 0x%04X", at, number,
                   idx.attributes, h.attributes);
    if (h.imported.time != idx.time)
        report.add(".SID record %llu (message %u): time %u, the header's import time is %u", at, number, idx.time,
                   h.imported.time);

    // The header's blocks, whatever its fields turn out to be.
    const uint64_t first_block = rel / mb::kBlockSize;
    // A length of 300 takes 2 blocks. A length of 0 would give none, so at least one is claimed
    // for the fixed part that was just read.
    const uint64_t blocks = std::max<uint64_t>(mb_hdrblocks(h.length), 1);
    // Claiming comes before the length tests below, so a message with damaged fields still counts
    // as the user of its blocks. The second bound keeps a length that runs past the header area
    // inside the tables.
    for (uint64_t k = first_block; k < first_block + blocks && k < header_blocks; ++k) {
        // The first message stays the recorded owner, so a third one in the same block is also
        // reported against the first. Two index records that point at one header show up here too.
        if (use.header_used[k]) {
            report.add(".SHD header block %llu is used by messages %u and %u", static_cast<unsigned long long>(k),
                       use.header_owner[k], number);
        } else {
            use.header_used[k] = true;
            use.header_owner[k] = number;
        }
    }

    // Computed in 64 bits so that a large field count cannot wrap to a small sum.
    const uint64_t records_end = msg_header_rec::kBytes + uint64_t{data_field_rec::kBytes} * h.data_field_count;
    // With a count of 0 this still demands room for the fixed part, so everything below can rely
    // on the length covering that part and all data field records.
    if (h.length < records_end) {
        report.add(".SHD header at %u (message %u): length %u cannot hold its %u data field records", idx.header_pos,
                   number, h.length, h.data_field_count);
        return;
    }
    buf.resize(h.length);
    if (!shd.read(idx.header_pos, buf.data(), h.length)) {
        report.add(".SHD header at %u (message %u): length %u runs past the end of .SHD", idx.header_pos, number,
                   h.length);
        return;
    }
    // The length test above guarantees that all h.data_field_count records lie within buf, which
    // check_data relies on because it gets no length.
    check_data(idx.header_pos, number, h, buf.data() + msg_header_rec::kBytes);

    bool sender = false, recipient = false, subject = false;
    // Header fields follow the data field records, each a head with type and length and then that
    // many bytes of text. The walk has to end exactly at h.length, and p grows by at least one
    // head per round, so fields of length 0 cannot stall it.
    for (uint64_t p = records_end; p < h.length;) {
        if (p + header_field_rec::kBytes > h.length) {
            report.add(".SHD header at %u (message %u): a header field head overruns the length %u", idx.header_pos,
                       number, h.length);
            return;
        }
        const auto f = mb::decode<header_field_rec>(buf.data() + p);
        p += header_field_rec::kBytes;
        // p is 64 bits wide, so adding a large field length cannot wrap past this test. It must
        // come before key_of, which reads f.length bytes from p.
        if (p + f.length > h.length) {
            report.add(".SHD header at %u (message %u): header field type 0x%02X of %u bytes overruns the length %u",
                       idx.header_pos, number, f.type, f.length, h.length);
            return;
        }
        if (f.type == mb::kSender) sender = true;
        if (f.type == mb::kRecipient) recipient = true;
        // Only the first subject field is compared with the index key; later ones are passed over.
        if (f.type == mb::kSubject && !subject) {
            subject = true;
            const uint16_t key = key_of(buf.data() + p, f.length);
            if (key != idx.subject_key)
                report.add(".SID record %llu (message %u): subject key 0x%04X, the subject's is 0x%04X", at, number,
                           idx.subject_key, key);
        }
        p += f.length;
    }
    // One line per message: with several fields absent, only the first in the order sender,
    // recipient, subject is named.
    if (!sender || !recipient || !subject)
        report.add(".SHD header at %u (message %u): no %s field", idx.header_pos, number,
                   !sender      ? "sender"
                   : !recipient ? "recipient"
                                : "subject");
}

void Base::check_data(uint32_t header_pos, uint32_t number, const msg_header_rec& h, const uint8_t* records) {
    // Data fields must lie back to back from 0: lengths 100 and 50 need offsets 0 and 100 and give
    // a total of 150. After a wrong offset the sum goes on from the lengths, so one bad offset
    // yields one line.
    uint64_t expected = 0;
    for (uint32_t i = 0; i < h.data_field_count; ++i) {
        const auto d = mb::decode<data_field_rec>(records + i * data_field_rec::kBytes);
        if (d.offset != expected)
            report.add(".SHD header at %u (message %u): data field %u starts at %u, not at %llu", header_pos, number, i,
                       d.offset, static_cast<unsigned long long>(expected));
        expected += d.length;
    }
    // A message without data uses no block, so its data offset is not looked at.
    if (expected == 0) return;
    if (h.data_offset % mb::kBlockSize) {
        report.add(".SHD header at %u (message %u): data offset %u is not on a data block", header_pos, number,
                   h.data_offset);
        return;
    }
    // No return here: the blocks are still counted as far as the table reaches, so that .SDA
    // entries for the cut part are not taken as unused.
    if (uint64_t{h.data_offset} + expected > sdt.size)
        report.add(".SDT ends at byte %llu, inside the %llu data bytes of message %u at %u",
                   static_cast<unsigned long long>(sdt.size), static_cast<unsigned long long>(expected), number,
                   h.data_offset);
    const uint64_t first = h.data_offset / mb::kBlockSize;
    // Rounds up: 300 bytes at offset 512 occupy blocks 2 and 3.
    const uint64_t blocks = (expected + mb::kBlockSize - 1) / mb::kBlockSize;
    for (uint64_t k = first; k < first + blocks && k < data_blocks; ++k) {
        uint16_t& refs = use.data_refs[k];
        // Stops at 0xFFFF, the same ceiling mb_incdat keeps for the .SDA entries; wrapping to 0
        // would make a heavily shared block look free.
        if (refs < 0xFFFF) ++refs;
    }
}

void Base::check_data_map() {
    Runs runs(report, ".SDT data");
    // Direct mode has no reference counts, so a block shared by messages is a fault there. In the
    // other modes sharing is allowed as long as .SDA counts it.
    if (direct()) {
        static const Fault faults[] = {{"", false}, {"used by more than one message", false}};
        for (uint64_t k = 0; k < data_blocks; ++k) runs.note(k, use.data_refs[k] > 1 ? 1 : 0, faults);
        runs.flush();
        return;
    }
    // Indexed by the kind chosen in the loop below, so the order of the entries must match those
    // numbers. Kind 3 is only a note because it wastes space without endangering a message; kind 2
    // matters because mb_allocdat looks for free entries and could give the block away again.
    static const Fault faults[] = {{"", false},
                                   {"used by a message but beyond the end of .SDA", false},
                                   {"used by a message but marked free in .SDA", false},
                                   {"marked in use in .SDA but no message uses it", true},
                                   {"reference count in .SDA differs from the messages using it", false}};
    if (sda.size % 2) report.add(".SDA ends in a partial entry");
    const uint64_t entries = std::min<uint64_t>(sda.size / 2, kMaxBlocks);
    const uint64_t end = std::max(entries, data_blocks);
    std::vector<uint8_t> chunk(64 * 1024);
    for (uint64_t k = 0; k < end; ++k) {
        // Byte position of the entry within the chunk. The chunk size is even and holds 32768
        // entries, so no entry straddles two chunks.
        const uint64_t ci = (k * 2) % chunk.size();
        // Refills whenever the position returns to 0, at entries 0, 32768 and so on. Past the last
        // entry nothing is read, and the chunk is not consulted either.
        if (k < entries && ci == 0 &&
            !sda.read(k * 2, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), (entries - k) * 2)))) {
            // Writes the pending run first, so that its line comes before the read error and is
            // not lost by the return.
            runs.flush();
            report.add(".SDA could not be read at entry %llu", static_cast<unsigned long long>(k));
            return;
        }
        const unsigned refs = k < data_blocks ? use.data_refs[k] : 0;
        int kind = 0;
        if (k >= entries) {
            kind = refs ? 1 : 0;
        } else {
            // Entries are 16-bit with the low byte first, put together by hand so that the byte
            // order of the machine does not matter. Entry 0 with 2 users gives kind 2, entry 1
            // with none kind 3, entry 1 with 2 users kind 4.
            const unsigned entry = chunk[ci] | (chunk[ci + 1] << 8);
            if (entry == 0 && refs) kind = 2;
            else if (entry && !refs) kind = 3;
            else if (entry != refs) kind = 4;
        }
        runs.note(k, kind, faults);
    }
    runs.flush();
}

// Compares the header blocks with .SHA in the way check_data_map does for data, but with one byte
// per block that is just free or in use, since a header block belongs to a single message.
void Base::check_header_map() {
    if (direct()) return;  // overlaps were reported as the headers were read
    static const Fault faults[] = {{"", false},
                                   {"used by a message but beyond the end of .SHA", false},
                                   {"used by a message but marked free in .SHA", false},
                                   {"marked in use in .SHA but no message uses it", true},
                                   {"entry in .SHA is neither 0 nor 1", false}};
    Runs runs(report, ".SHD header");
    const uint64_t entries = std::min<uint64_t>(sha.size, kMaxBlocks);
    const uint64_t end = std::max(entries, header_blocks);
    std::vector<uint8_t> chunk(64 * 1024);
    for (uint64_t k = 0; k < end; ++k) {
        const uint64_t ci = k % chunk.size();
        if (k < entries && ci == 0 &&
            !sha.read(k, chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), entries - k)))) {
            runs.flush();
            report.add(".SHA could not be read at entry %llu", static_cast<unsigned long long>(k));
            return;
        }
        const bool used = k < header_blocks && use.header_used[k];
        int kind = 0;
        // The order of the tests matters: a byte above 1 is reported as kind 4 whether or not a
        // message uses the block, and the two tests after it then only have to deal with 0 and 1.
        if (k >= entries) kind = used ? 1 : 0;
        else if (chunk[ci] > 1) kind = 4;
        else if (chunk[ci] == 0 && used) kind = 2;
        else if (chunk[ci] == 1 && !used) kind = 3;
        runs.note(k, kind, faults);
    }
    runs.flush();
}

}  // namespace

// If the base header fails, the result holds only what was found up to that point. Otherwise the
// index goes first, because both map checks read the usage it collects.
std::vector<std::string> mb_check(const std::string& base_path, std::vector<std::string>* notes) {
    Report report;
    Base base(report, base_path);
    if (base.check_base_header()) {
        base.check_index();
        base.check_data_map();
        base.check_header_map();
    }
    // Replaces whatever the caller's vector held, and leaves it empty when there are no notes.
    if (notes) *notes = report.take_notes();
    return report.take_faults();
}
