// Block allocation in reuse, append and direct mode, and release of blocks.
#include "mblib/mballoc.h"

#include <cstring>
#include <vector>

#include "mblib/mbio.h"
#include "mblib/mbvars.h"

namespace {

constexpr uint64_t kMaxPos = 0xFFFFFFFFull;  // positions are 32-bit

uint32_t blocks(uint32_t length) { return length / mb::kBlockSize + (length % mb::kBlockSize ? 1 : 0); }

// True when blocks [first, first + n) all lie at 32-bit byte positions.
bool fits(uint64_t first, uint64_t n) { return (first + n) * mb::kBlockSize <= kMaxPos + 1; }

// Writes n allocation entries of `width` bytes holding value at the stream's
// current position. False at the first failed write.
bool write_entries(FILE* fp, uint64_t n, int width, uint16_t value) {
    uint8_t chunk[2048];
    for (size_t i = 0; i < sizeof chunk; i += width) {
        chunk[i] = static_cast<uint8_t>(value);
        if (width == 2) chunk[i + 1] = static_cast<uint8_t>(value >> 8);
    }
    const uint64_t per_chunk = sizeof chunk / width;
    while (n > 0) {
        const uint64_t k = n < per_chunk ? n : per_chunk;
        if (std::fwrite(chunk, 1, k * width, fp) != k * width) return false;
        n -= k;
    }
    return true;
}

// Scans the allocation file from its start for the first run of n free
// entries. Sets *first to the run's first entry, or to the number of whole
// entries in the file when there is none. False on a read error (not the end
// of the file): an allocation file that cannot be read is not trusted.
bool find_free_run(FILE* fp, int width, uint64_t n, uint64_t* first) {
    std::clearerr(fp);
    if (std::fflush(fp) != 0 || fseeko(fp, 0, SEEK_SET) != 0) return false;
    uint8_t chunk[2048];
    uint64_t entry = 0, run = 0;
    size_t carry = 0;  // a 16-bit entry split across two reads
    for (;;) {
        size_t got = std::fread(chunk + carry, 1, sizeof chunk - carry, fp);
        size_t have = carry + got;
        size_t i = 0;
        for (; i + width <= have; i += width) {
            const bool free = chunk[i] == 0 && (width == 1 || chunk[i + 1] == 0);
            ++entry;
            run = free ? run + 1 : 0;
            if (run == n) {
                *first = entry - n;
                return true;
            }
        }
        carry = have - i;
        if (carry) std::memmove(chunk, chunk + i, carry);
        if (got == 0) break;
    }
    if (std::ferror(fp)) return false;
    *first = entry;  // a lone odd byte at the end is overwritten
    return true;
}

// Reuse mode on an allocation file; returns the byte position of the run.
uint32_t alloc_reuse(FILE* fp, int width, uint32_t length, uint16_t value) {
    if (!fp) return mb_alloc_failed;
    const uint64_t n = blocks(length);
    uint64_t first = 0;
    if (n == 0) {
        // Nothing to take: the first untracked block is as good as any.
        int64_t len = mb::file_length(fp);
        if (len < 0) return mb_alloc_failed;
        first = static_cast<uint64_t>(len) / width;
    } else if (!find_free_run(fp, width, n, &first)) {
        return mb_alloc_failed;
    }
    if (!fits(first, n)) return mb_alloc_failed;
    std::clearerr(fp);
    if (fseeko(fp, static_cast<off_t>(first * width), SEEK_SET) != 0) return mb_alloc_failed;
    if (!write_entries(fp, n, width, value)) return mb_alloc_failed;
    if (std::fflush(fp) != 0) return mb_alloc_failed;
    return static_cast<uint32_t>(first * mb::kBlockSize);
}

// Append mode on an allocation file.
uint32_t alloc_append(FILE* fp, int width, uint32_t length, uint16_t value) {
    if (!fp) return mb_alloc_failed;
    const uint64_t n = blocks(length);
    const int64_t len = mb::file_length(fp);
    if (len < 0) return mb_alloc_failed;
    const uint64_t first = static_cast<uint64_t>(len) / width;
    if (!fits(first, n)) return mb_alloc_failed;
    std::clearerr(fp);
    if (fseeko(fp, static_cast<off_t>(first * width), SEEK_SET) != 0) return mb_alloc_failed;
    if (!write_entries(fp, n, width, value) || std::fflush(fp) != 0) return mb_alloc_failed;
    return static_cast<uint32_t>(first * mb::kBlockSize);
}

// Changes the .SDA entries of the blocks at offset by delta (clamped to
// 0..0xFFFF). Result codes per step as mb_freemsgdat gives them.
enum Step { kOk = 0, kSeek = 1, kRead = 2, kSeekBack = 3, kWrite = 4 };
Step adjust_refs(uint32_t offset, uint32_t length, int delta) {
    if (!sda_fp) return kSeek;
    std::clearerr(sda_fp);
    if (std::fflush(sda_fp) != 0) return kSeek;
    const uint64_t first = offset / mb::kBlockSize, n = blocks(length);
    for (uint64_t k = first; k < first + n; ++k) {
        if (fseeko(sda_fp, static_cast<off_t>(2 * k), SEEK_SET) != 0) return kSeek;
        uint8_t e[2];
        if (std::fread(e, 1, 2, sda_fp) != 2) return kRead;
        int v = e[0] | (e[1] << 8);
        v += delta;
        v = v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v);
        if (fseeko(sda_fp, -2, SEEK_CUR) != 0) return kSeekBack;
        e[0] = static_cast<uint8_t>(v);
        e[1] = static_cast<uint8_t>(v >> 8);
        if (std::fwrite(e, 1, 2, sda_fp) != 2) return kWrite;
    }
    return std::fflush(sda_fp) == 0 ? kOk : kWrite;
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
        case kOk: return 0;
        case kSeek:
        case kRead: return 1;
        default: return 2;
    }
}

int mb_freemsghdr(uint32_t offset, uint32_t length) {
    if (!sha_fp) return 1;
    std::clearerr(sha_fp);
    if (std::fflush(sha_fp) != 0 || fseeko(sha_fp, offset / mb::kBlockSize, SEEK_SET) != 0) return 1;
    if (!write_entries(sha_fp, blocks(length), 1, 0)) return 1;
    return std::fflush(sha_fp) == 0 ? 0 : 1;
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
