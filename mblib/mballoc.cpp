// Block allocation in reuse, append and direct mode, and release of blocks.
#include "mblib/mballoc.h"

#include <cstring>
#include <memory>
#include <vector>

#include "mblib/mbhint.h"
#include "mblib/mbio.h"
#include "mblib/mbvars.h"

namespace {

constexpr uint64_t kMaxPos = 0xFFFFFFFFull;  // positions are 32-bit
constexpr size_t kChunk = 256 * 1024;        // bytes per read or write of a map

uint32_t blocks(uint32_t length) { return length / mb::kBlockSize + (length % mb::kBlockSize ? 1 : 0); }

// True when blocks [first, first + n) all lie at 32-bit byte positions.
bool fits(uint64_t first, uint64_t n) { return (first + n) * mb::kBlockSize <= kMaxPos + 1; }

// The descriptor of an allocation stream, with whatever a caller left in
// the stream's buffer written out first. -1 when there is none.
int map_fd(FILE* fp) {
    if (!fp) return -1;
    std::clearerr(fp);
    return std::fflush(fp) == 0 ? fileno(fp) : -1;
}

// Writes n entries of `width` bytes holding value from entry `first` on,
// in large pieces. False at the first failed write.
bool write_entries(int fd, uint64_t first, uint64_t n, int width, uint16_t value) {
    mb::hint_note_write(fd);  // an allocation remembers afresh once written
    static thread_local std::vector<uint8_t> chunk;
    const uint64_t per_chunk = kChunk / width;
    chunk.resize(static_cast<size_t>((n < per_chunk ? n : per_chunk) * width));
    for (size_t i = 0; i < chunk.size(); i += width) {
        chunk[i] = static_cast<uint8_t>(value);
        if (width == 2) chunk[i + 1] = static_cast<uint8_t>(value >> 8);
    }
    for (uint64_t done = 0; done < n;) {
        const uint64_t k = n - done < per_chunk ? n - done : per_chunk;
        if (!mb::pwrite_all(fd, chunk.data(), static_cast<size_t>(k * width), (first + done) * width)) return false;
        done += k;
    }
    return true;
}

// True when the 8 bytes hold a free (all-zero) entry of `width` bytes; the
// words start on an entry boundary. Lets the search pass over used space
// eight bytes at a time.
bool has_free_entry(uint64_t w, int width) {
    if (width == 1) return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
    return ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) != 0;
}

constexpr uint64_t kNone = ~uint64_t{0};

// First-fit search of the allocation file for a run of n free entries,
// starting at entry `from` (every entry before it is known to be in use).
// Sets *first to the run's first entry, or to the number of whole entries
// in the file when there is none (free entries at the end that are fewer
// than n are not joined to new space), and *lowest to the first free entry
// met (kNone when none). False on a read error (not the end of the file):
// an allocation file that cannot be read is not trusted. size is the file's
// length when known (the file is open exclusively, so it stays so), else
// kNone: a read that brings what is left ends the search without a read
// that finds the end.
bool find_free_run(int fd, int width, uint64_t n, uint64_t from, uint64_t size, uint64_t* first, uint64_t* lowest) {
    *lowest = kNone;
    // Left uninitialised: only what a read brings in is looked at.
    static const std::unique_ptr<uint8_t[]> chunk(new uint8_t[kChunk]);
    uint64_t entry = from, run = 0;
    for (;;) {
        const uint64_t at = entry * width;
        const size_t want = size != kNone && size >= at && size - at < kChunk ? static_cast<size_t>(size - at) : kChunk;
        const int64_t got = want ? mb::pread_some(fd, chunk.get(), want, at) : 0;
        if (got < 0) return false;
        const size_t have = static_cast<size_t>(got) / width * width;  // a lone odd byte is no entry
        const uint8_t* p = chunk.get();
        size_t i = 0;
        while (i < have) {
            if (run == 0) {
                // Used space is passed over 32 bytes, then 8 bytes at a time.
                while (i + 32 <= have) {
                    uint64_t w[4];
                    std::memcpy(w, p + i, 32);
                    if (has_free_entry(w[0], width) | has_free_entry(w[1], width) | has_free_entry(w[2], width) |
                        has_free_entry(w[3], width))
                        break;
                    i += 32;
                }
                while (i + 8 <= have) {
                    uint64_t w;
                    std::memcpy(&w, p + i, 8);
                    if (has_free_entry(w, width)) break;
                    i += 8;
                }
                if (i >= have) break;
            }
            const bool free = p[i] == 0 && (width == 1 || p[i + 1] == 0);
            if (free && *lowest == kNone) *lowest = entry + i / width;
            i += width;
            run = free ? run + 1 : 0;
            if (run == n) {
                *first = entry + i / width - n;
                return true;
            }
        }
        entry += have / width;
        if (static_cast<size_t>(got) < want || want < kChunk) break;
    }
    *first = entry;  // a lone odd byte at the end is overwritten
    return true;
}

// Reuse mode on an allocation file; returns the byte position of the run.
// The search starts where this process last saw free space, when the
// kernel confirms no one has changed the file since (mbhint.h).
uint32_t alloc_reuse(FILE* fp, int width, uint32_t length, uint16_t value) {
    const int fd = map_fd(fp);
    if (fd < 0) return mb_alloc_failed;
    const uint64_t n = blocks(length);
    if (n == 0) {
        // Nothing to take: the first untracked block is as good as any.
        int64_t len = mb::file_length(fp);
        if (len < 0) return mb_alloc_failed;
        const uint64_t first = static_cast<uint64_t>(len) / width;
        return fits(first, 0) ? static_cast<uint32_t>(first * mb::kBlockSize) : mb_alloc_failed;
    }
    mb::HintKey key;
    const uint64_t from = mb::hint_start(fd, &key);
    uint64_t first = 0, lowest = kNone;
    if (!find_free_run(fd, width, n, from, key.ok ? key.size : kNone, &first, &lowest)) return mb_alloc_failed;
    if (!fits(first, n)) return mb_alloc_failed;
    if (!write_entries(fd, first, n, width, value)) return mb_alloc_failed;
    if (value != 0) {
        // Everything before the first free entry met is in use; when the run
        // began there, everything up to the run's end is.
        const uint64_t next = lowest < first ? lowest : first + n;
        const uint64_t end = (first + n) * width;
        mb::hint_remember(key, fd, next, end > key.size ? end : key.size);
    }
    return static_cast<uint32_t>(first * mb::kBlockSize);
}

// Append mode on an allocation file.
uint32_t alloc_append(FILE* fp, int width, uint32_t length, uint16_t value) {
    const int fd = map_fd(fp);
    if (fd < 0) return mb_alloc_failed;
    const uint64_t n = blocks(length);
    const int64_t len = mb::file_length(fp);
    if (len < 0) return mb_alloc_failed;
    const uint64_t first = static_cast<uint64_t>(len) / width;
    if (!fits(first, n)) return mb_alloc_failed;
    if (!write_entries(fd, first, n, width, value)) return mb_alloc_failed;
    return static_cast<uint32_t>(first * mb::kBlockSize);
}

// Changes the .SDA entries of the blocks at offset by delta (clamped to
// 0..0xFFFF): one read of all of them, one write back. Where the file ends
// inside the range, the entries before are changed and a read failure is
// reported. Result codes per step as mb_freemsgdat gives them.
enum Step { kOk = 0, kSeek = 1, kRead = 2, kSeekBack = 3, kWrite = 4 };
Step adjust_refs(uint32_t offset, uint32_t length, int delta) {
    const int fd = map_fd(sda_fp);
    if (fd < 0) return kSeek;
    const uint64_t first = offset / mb::kBlockSize, n = blocks(length);
    mb::hint_note_write(fd);
    static thread_local std::vector<uint8_t> entries;
    for (uint64_t done = 0; done < n;) {
        const uint64_t want = n - done < kChunk / 2 ? n - done : kChunk / 2;
        entries.resize(static_cast<size_t>(want * 2));
        const int64_t got = mb::pread_some(fd, entries.data(), entries.size(), (first + done) * 2);
        if (got < 0) return kRead;
        const uint64_t whole = static_cast<uint64_t>(got) / 2;
        for (uint64_t k = 0; k < whole; ++k) {
            int v = entries[2 * k] | (entries[2 * k + 1] << 8);
            v += delta;
            v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
            entries[2 * k] = static_cast<uint8_t>(v);
            entries[2 * k + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (whole && !mb::pwrite_all(fd, entries.data(), static_cast<size_t>(whole * 2), (first + done) * 2))
            return kWrite;
        if (whole < want) return kRead;
        done += whole;
    }
    return kOk;
}

}  // namespace

uint32_t mb_datblocks(uint32_t length) { return blocks(length); }
uint32_t mb_hdrblocks(uint32_t length) { return blocks(length); }

uint32_t mb_allocdat(uint32_t length, uint16_t refs) { return alloc_reuse(sda_fp, 2, length, refs); }
uint32_t mb_fallocdat(uint32_t length, uint16_t refs) { return alloc_append(sda_fp, 2, length, refs); }
uint32_t mb_allochdr(uint32_t length) { return alloc_reuse(sha_fp, 1, length, 1); }
uint32_t mb_fallochdr(uint32_t length) { return alloc_append(sha_fp, 1, length, 1); }

uint32_t mb_hallocdat() {
    const int64_t len = mb::file_length(sdt_fp);
    if (len < 0) return mb_alloc_failed;
    const uint64_t pos = (static_cast<uint64_t>(len) + mb::kBlockSize - 1) / mb::kBlockSize * mb::kBlockSize;
    return pos < kMaxPos ? static_cast<uint32_t>(pos) : mb_alloc_failed;
}

uint32_t mb_hallochdr(uint32_t header_start) {
    const int64_t len = mb::file_length(shd_fp);
    if (len < 0) return mb_alloc_failed;
    const uint64_t used = static_cast<uint64_t>(len) > header_start ? static_cast<uint64_t>(len) - header_start : 0;
    const uint64_t rel = (used + mb::kBlockSize - 1) / mb::kBlockSize * mb::kBlockSize;
    return header_start + rel < kMaxPos ? static_cast<uint32_t>(rel) : mb_alloc_failed;
}

int mb_freemsgdat(uint32_t offset, uint32_t length, uint16_t refs) { return adjust_refs(offset, length, -refs); }

int mb_incdat(uint32_t offset, uint32_t length, uint16_t refs) {
    switch (adjust_refs(offset, length, refs)) {
        case kOk:
            return 0;
        case kSeek:
        case kRead:
            return 1;
        default:
            return 2;
    }
}

int mb_freemsghdr(uint32_t offset, uint32_t length) {
    const int fd = map_fd(sha_fp);
    if (fd < 0) return 1;
    return write_entries(fd, offset / mb::kBlockSize, blocks(length), 1, 0) ? 0 : 1;
}

int mb_freemsg(const mb_message& msg, const base_status_rec& status) {
    if (status.base_flags & mb::kDirectMode) return 0;
    for (uint16_t i = 0; i < msg.header.data_field_count && msg.data_fields; ++i) {
        const data_field_rec& f = msg.data_fields[i];
        const uint64_t pos = static_cast<uint64_t>(msg.header.data_offset) + f.offset;
        if (pos > kMaxPos) return 1;
        if (int r = mb_freemsgdat(static_cast<uint32_t>(pos), f.length, 1)) return r;
    }
    if (msg.index.header_pos < status.header_start) return 1;
    return mb_freemsghdr(msg.index.header_pos - status.header_start, msg.header.length);
}
