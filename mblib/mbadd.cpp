// Building a message in memory and adding it to the open base.
#include "mblib/mbadd.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "mblib/mballoc.h"
#include "mblib/mbio.h"
#include "mblib/mbopen.h"
#include "mblib/mbvars.h"
#include "platform/sysio.h"

namespace {

// The header length without the 16-bit cut, to refuse headers that do not fit.
uint32_t header_length32(const mb_message& msg) {
    uint32_t len = static_cast<uint32_t>(msg_header_rec::kBytes + data_field_rec::kBytes * msg.header.data_field_count);
    for (uint16_t i = 0; i < msg.header_field_count; ++i)
        len += static_cast<uint32_t>(header_field_rec::kBytes + msg.header_fields[i].length);
    return len;
}

template <class T>
bool grow(T*& array, size_t count) {
    void* p = std::realloc(array, sizeof(T) * count);
    if (!p) return false;
    array = static_cast<T*>(p);
    return true;
}

}  // namespace

int mb_hfield(mb_message& msg, uint16_t type, uint16_t length, const void* data) {
    const size_t n = msg.header_field_count;
    if (n == 0xFFFF || !grow(msg.header_fields, n + 1)) return 1;
    if (!grow(msg.header_field_data, n + 1)) return 2;
    msg.header_field_data[n] = nullptr;  // so that a failure below leaves it releasable
    msg.header_field_count = static_cast<uint16_t>(n + 1);
    msg.header_fields[n] = header_field_rec{type, length};
    if (length) {
        auto* buf = static_cast<uint8_t*>(std::malloc(length));
        if (!buf) return 4;
        if (data) std::memcpy(buf, data, length);
        else std::memset(buf, 0, length);
        msg.header_field_data[n] = buf;
    }
    return 0;
}

int mb_dfield(mb_message& msg, uint16_t type, uint32_t length) {
    const size_t n = msg.header.data_field_count;
    if (n == 0xFFFF || !grow(msg.data_fields, n + 1)) return 1;
    const uint32_t offset = mb_getmsgdatlen(msg);  // over the n earlier fields
    msg.data_fields[n] = data_field_rec{type, offset, length};
    msg.header.data_field_count = static_cast<uint16_t>(n + 1);
    return 0;
}

uint16_t mb_getmsghdrlen(const mb_message& msg) { return static_cast<uint16_t>(header_length32(msg)); }

uint32_t mb_getmsgdatlen(const mb_message& msg) {
    uint32_t len = 0;
    for (uint16_t i = 0; i < msg.header.data_field_count && msg.data_fields; ++i) len += msg.data_fields[i].length;
    return len;
}

int mb_addmsghdr(mb_message& msg, base_status_rec& status, int mode, int16_t retry) {
    if (mb_lockmbhdr(retry) != 0) return 1;
    const bool direct = mode == mb::kModeDirect;
    auto give_up = [&](int code) {
        if (!direct) mb_close_ha();
        mb_unlockmbhdr();
        return code;
    };
    // A header area that starts inside the status record or beyond the end
    // of .SHD can only come from a damaged status record; so can a message
    // count far beyond the index. A few index records short is a real state
    // (an index write that failed and was never repaired) and is accepted.
    constexpr int64_t kIndexGapAllowed = 256;
    const int st = mb_getstatus(status);
    const int64_t sid_len = mb::file_length(sid_fp);
    if (st != 0 || status.header_start < mb::kHeaderStart ||
        mb::file_length(shd_fp) < static_cast<int64_t>(status.header_start) || sid_len < 0 ||
        static_cast<int64_t>(status.message_count) >
            sid_len / static_cast<int64_t>(index_rec::kBytes) + kIndexGapAllowed) {
        mb_unlockmbhdr();
        return 2;
    }
    if (!direct) {
        if (int r = mb_open_ha(retry)) {
            mb_unlockmbhdr();
            return r;
        }
    }
    const uint32_t len = header_length32(msg);
    if (len > 0xFFFF) return give_up(-1);
    msg.header.length = static_cast<uint16_t>(len);

    const uint32_t rel = direct                    ? mb_hallochdr(status.header_start)
                         : mode == mb::kModeAppend ? mb_fallochdr(len)
                                                   : mb_allochdr(len);
    if (rel == mb_alloc_failed) return give_up(-1);
    const uint64_t pos = static_cast<uint64_t>(status.header_start) + rel;
    auto free_header = [&] {
        if (!direct) mb_freemsghdr(rel, len);
    };
    if (pos > 0xFFFFFFFFull - 0xFFFF) {
        free_header();
        return give_up(-1);
    }

    const base_status_rec before = status;
    status.last_number++;
    msg.header.number = msg.index.number = status.last_number;
    msg.index.header_pos = static_cast<uint32_t>(pos);
    msg.index.time = msg.header.imported.time;
    msg.index.attributes = msg.header.attributes;
    msg.index_pos = status.message_count++;

    // Header and index reach the files before the status that counts them:
    // a process stopped anywhere before the status write leaves a base that
    // still counts only its earlier messages (the new header blocks stay
    // marked, unused; an index record past the count is ignored by readers
    // and overwritten by the next message).
    //
    // Undoing a failed addition: the caller's record as it was, the header
    // blocks free again, an index record that only partly reached the file
    // cut off, and (once the status write was tried) the old status back.
    auto undo = [&](int code, bool status_tried) {
        if (status_tried) mb_putstatus(before);
        status = before;
        free_header();
        const int64_t expected = static_cast<int64_t>(msg.index_pos) * index_rec::kBytes;
        const int64_t now = mb::file_length(sid_fp);
        if (sid_len == expected && now > expected) {
            if (plat::sys().ftruncate(fileno(sid_fp), expected) != 0) {
                // Nothing more can be done; the status does not count the record.
            }
        }
        return give_up(code);
    };
    if (int r = mb_putmsg(msg)) return undo(r, false);
    // What the status is to count lasts before it: the text, the header
    // and index, and the allocation maps (.SDA was synced when it was
    // closed) are on the disk before the status write, and the status is
    // on it before the message counts as added, so that a power loss at
    // any moment leaves a base that counts only whole messages, and a
    // message reported added stays added. A flush that fails before the
    // status is a status that was not written; once the status is written,
    // the message is whole and counted and stays, but is not reported added
    // when the disk did not confirm it.
    const bool lasting = mb::sync_stream(sdt_fp) && mb::sync_stream(sid_fp) && (direct || mb::sync_stream(sha_fp)) &&
                         mb::sync_stream(shd_fp);
    if (!lasting) return undo(3, false);
    if (mb_putstatus(status) != 0) return undo(3, true);
    return give_up(mb::sync_stream(shd_fp) ? 0 : 3);
}

int mb_putmsg(const mb_message& msg) {
    if (int r = mb_putmsghdr(msg)) return r;
    return mb_putmsgidx(msg);
}

int mb_putmsghdr(const mb_message& msg) {
    if (!shd_fp) return -1;
    for (uint16_t i = 0; i < msg.header.data_field_count; ++i)
        if (!msg.data_fields) return -3;
    for (uint16_t i = 0; i < msg.header_field_count; ++i)
        if (msg.header_fields[i].length && !msg.header_field_data[i]) return -5;

    // The whole header with its zero padding, built in memory and written
    // in one piece. Where a write stops short, the piece it stopped in
    // gives the result.
    const uint32_t len = header_length32(msg);
    std::vector<uint8_t> buf(static_cast<size_t>(mb_hdrblocks(len)) * mb::kBlockSize, 0);
    std::vector<std::pair<size_t, int>> ends;  // end of each piece, its code
    size_t at = 0;
    auto piece = [&](const void* p, size_t n, int code) {
        if (n && p) std::memcpy(buf.data() + at, p, n);
        at += n;
        ends.emplace_back(at, code);
    };
    uint8_t raw[msg_header_rec::kBytes];
    mb::encode(msg.header, raw);
    piece(raw, msg_header_rec::kBytes, -2);
    for (uint16_t i = 0; i < msg.header.data_field_count; ++i) {
        mb::encode(msg.data_fields[i], raw);
        piece(raw, data_field_rec::kBytes, -3);
    }
    for (uint16_t i = 0; i < msg.header_field_count; ++i) {
        const header_field_rec& f = msg.header_fields[i];
        mb::encode(f, raw);
        piece(raw, header_field_rec::kBytes, -4);
        piece(msg.header_field_data[i], f.length, -5);
    }
    piece(nullptr, buf.size() - at, -6);

    std::clearerr(shd_fp);
    if (std::fflush(shd_fp) != 0) return -1;
    size_t written = 0;
    if (mb::pwrite_all(fileno(shd_fp), buf.data(), buf.size(), msg.index.header_pos, &written)) return 0;
    for (const auto& [end, code] : ends)
        if (written < end) return code;
    return -6;
}

int mb_putmsgidx(const mb_message& msg) {
    uint8_t raw[index_rec::kBytes];
    mb::encode(msg.index, raw);
    return mb::write_at(sid_fp, static_cast<uint64_t>(msg.index_pos) * index_rec::kBytes, raw, sizeof raw) ? 0 : 1;
}

void mb_freemsgmem(mb_message& msg) {
    std::free(msg.data_fields);
    if (msg.header_field_data)
        for (uint16_t i = 0; i < msg.header_field_count; ++i) std::free(msg.header_field_data[i]);
    std::free(msg.header_fields);
    std::free(msg.header_field_data);
    msg.data_fields = nullptr;
    msg.header_fields = nullptr;
    msg.header_field_data = nullptr;
}

void ucrc16(uint8_t ch, uint16_t& crc) {
    for (int i = 0; i < 8; ++i) {
        const bool carry = crc & 0x8000;
        crc = static_cast<uint16_t>(crc << 1);
        if (ch & 0x80) crc |= 1;
        ch = static_cast<uint8_t>(ch << 1);
        if (carry) crc ^= 0x1021;
    }
}

uint16_t crc16(const char* text) {
    uint16_t crc = 0;
    ucrc16(0, crc);
    for (const char* p = text; *p; ++p) ucrc16(static_cast<uint8_t>(*p), crc);
    ucrc16(0, crc);
    ucrc16(0, crc);
    return crc;
}
