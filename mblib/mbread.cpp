// Reading messages back: index search and header reading.
#include "mblib/mbread.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "mblib/mbadd.h"
#include "mblib/mbio.h"
#include "mblib/mbvars.h"

namespace {

bool read_index(uint64_t pos, index_rec& idx) {
    uint8_t raw[index_rec::kBytes];
    if (!mb::read_fresh(sid_fp, pos * index_rec::kBytes, raw, sizeof raw)) return false;
    idx = mb::decode<index_rec>(raw);
    return true;
}

// The number of index records the status counts (-1 when it cannot be
// read). A record past it belongs to an addition that was stopped before
// its status write and is ignored.
int64_t counted_by_status() {
    uint8_t raw[base_status_rec::kBytes];
    if (!mb::read_fresh(shd_fp, base_header_rec::kBytes, raw, sizeof raw)) return -1;
    return mb::decode<base_status_rec>(raw).message_count;
}

// The records that count and that the file holds whole (-1 on failure).
int64_t counted_records() {
    const int64_t counted = counted_by_status();
    const int64_t len = mb::file_length(sid_fp);
    if (counted < 0 || len < 0) return -1;
    const int64_t whole = len / static_cast<int64_t>(index_rec::kBytes);
    return counted < whole ? counted : whole;
}

uint16_t word_of(const uint8_t* buf, uint16_t len) {
    return static_cast<uint16_t>(buf[0] | (len >= 2 ? buf[1] << 8 : 0));
}

// Points the message's views at a header field just read.
void set_view(mb_message& msg, uint16_t type, const uint8_t* buf, uint16_t len, bool& forwarded) {
    const char* text = reinterpret_cast<const char*>(buf);
    switch (type) {
        case 0x00:
            if (!msg.from) msg.from = text;
            else forwarded = true;
            break;
        case 0x48:
            forwarded = true;
            break;
        case 0x01:
            if (!forwarded) msg.from_agent = word_of(buf, len);
            break;
        case 0x02:
            if (!forwarded) msg.from_net.type = word_of(buf, len);
            break;
        case 0x03:
            if (!forwarded) msg.from_net.addr = text;
            break;
        case 0x04:
            if (!forwarded) msg.from_ext = text;
            break;
        case 0x20:
            msg.replyto = text;
            break;
        case 0x21:
            msg.replyto_agent = word_of(buf, len);
            break;
        case 0x22:
            msg.replyto_net.type = word_of(buf, len);
            break;
        case 0x23:
            msg.replyto_net.addr = text;
            break;
        case 0x24:
            msg.replyto_ext = text;
            break;
        case 0x30:
            msg.to = text;
            break;
        case 0x31:
            msg.to_agent = word_of(buf, len);
            break;
        case 0x32:
            msg.to_net.type = word_of(buf, len);
            break;
        case 0x33:
            msg.to_net.addr = text;
            break;
        case 0x34:
            msg.to_ext = text;
            break;
        case 0x60:
            msg.subj = text;
            break;
        default:
            break;  // carried in the field lists only
    }
}

// The bytes of one header as read: a cursor that reports when the file
// ended before a piece.
struct HeaderBytes {
    const uint8_t* data;
    size_t size;
    size_t at = msg_header_rec::kBytes;
    bool take(void* out, size_t n) {
        if (size - at < n) return false;
        if (n) std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
};

// Reads the data field records and header fields that follow the fixed
// header. Result codes of mb_getmsghdr.
int read_fields(mb_message& msg, HeaderBytes& in) {
    const uint32_t length = msg.header.length;
    const uint16_t ndata = msg.header.data_field_count;
    uint32_t counted = msg_header_rec::kBytes;
    if (ndata) {
        if (counted + uint32_t{data_field_rec::kBytes} * ndata > length) return -8;
        msg.data_fields = static_cast<data_field_rec*>(std::calloc(ndata, sizeof(data_field_rec)));
        if (!msg.data_fields) return -3;
        for (uint16_t i = 0; i < ndata; ++i) {
            uint8_t raw[data_field_rec::kBytes];
            if (!in.take(raw, sizeof raw)) return -4;
            msg.data_fields[i] = mb::decode<data_field_rec>(raw);
            counted += data_field_rec::kBytes;
        }
    }
    bool forwarded = false;
    while (counted < length) {
        if (length - counted < header_field_rec::kBytes) return -5;
        const size_t n = msg.header_field_count;
        void* p = std::realloc(msg.header_field_data, sizeof(uint8_t*) * (n + 1));
        if (!p) return -3;
        msg.header_field_data = static_cast<uint8_t**>(p);
        p = std::realloc(msg.header_fields, sizeof(header_field_rec) * (n + 1));
        if (!p) return -3;
        msg.header_fields = static_cast<header_field_rec*>(p);

        uint8_t raw[header_field_rec::kBytes];
        if (!in.take(raw, sizeof raw)) return -5;
        const header_field_rec head = mb::decode<header_field_rec>(raw);
        counted += header_field_rec::kBytes;
        if (head.length > length - counted) return -6;

        auto* buf = static_cast<uint8_t*>(std::calloc(size_t{head.length} + 1, 1));
        if (!buf) return -3;
        msg.header_fields[n] = head;
        msg.header_field_data[n] = buf;
        msg.header_field_count = static_cast<uint16_t>(n + 1);
        if (!in.take(buf, head.length)) return -6;
        set_view(msg, head.type, buf, head.length, forwarded);
        counted += head.length;
    }
    if (!msg.from || !msg.to || !msg.subj) return -7;
    return 0;
}

}  // namespace

int mb_getmsgidx(mb_message& msg) {
    if (!sid_fp || !shd_fp) return 1;
    std::clearerr(sid_fp);
    const int64_t counted = counted_by_status();
    if (counted <= 0) return 1;
    if (msg.header.number == 0) {
        if (msg.index_pos >= static_cast<uint64_t>(counted)) return 1;
        return read_index(msg.index_pos, msg.index) ? 0 : 1;
    }

    const uint32_t wanted = msg.header.number;
    // Numbers ascend through the index and are unique, so the one record
    // that holds the wanted number is what the search would find. Most
    // bases number their messages 1, 2, 3 ... without gaps: try that place
    // first, with one read instead of a search's dozens.
    if (wanted <= static_cast<uint64_t>(counted)) {
        index_rec idx;
        if (read_index(wanted - 1, idx) && idx.number == wanted) {
            msg.index = idx;
            msg.index_pos = wanted - 1;
            return 0;
        }
    }
    const int64_t total = counted_records();
    if (total <= 0) return 1;
    uint64_t bottom = 0, top = static_cast<uint64_t>(total), probe = top / 2;
    // Each round halves the distance between bottom and top, so even an
    // index out of order ends the search; the bound is a second guard.
    for (int rounds = 0; rounds < 80; ++rounds) {
        index_rec idx;
        // A probe past the counted records is the end of the index.
        if (probe >= static_cast<uint64_t>(total) || !read_index(probe, idx)) return 1;
        if (idx.number == wanted) {
            msg.index = idx;
            msg.index_pos = static_cast<uint32_t>(probe);
            return 0;
        }
        if (bottom + 1 == top) return 1;
        if (wanted < idx.number) {
            top = probe;
            probe = bottom + (top - bottom) / 2;
        } else {
            bottom = probe;
            probe = top - (top - bottom) / 2;
        }
    }
    return 1;
}

int mb_getlastidx(index_rec& idx) {
    if (!sid_fp || !shd_fp) return -2;
    std::clearerr(sid_fp);
    const int64_t total = counted_records();
    if (total < 0) return -2;
    if (total == 0) return -1;
    return read_index(static_cast<uint64_t>(total - 1), idx) ? 0 : -2;
}

int mb_getmsghdr(mb_message& msg) {
    const index_rec idx = msg.index;
    const uint32_t index_pos = msg.index_pos;
    std::memset(&msg, 0, sizeof msg);
    msg.index = idx;
    msg.index_pos = index_pos;
    if (!shd_fp) return -1;
    std::clearerr(shd_fp);
    if (std::fflush(shd_fp) != 0) return -1;
    const int fd = fileno(shd_fp);

    // One read for the usual header of one block; a longer one (its length
    // is known from the fixed part) takes a second read for the rest.
    uint8_t first[mb::kBlockSize];
    const int64_t got = mb::pread_some(fd, first, sizeof first, idx.header_pos);
    if (got < static_cast<int64_t>(msg_header_rec::kBytes)) return -1;
    msg.header = mb::decode<msg_header_rec>(first);
    if (std::memcmp(msg.header.id, mb::kHeaderId, 4) != 0) return -2;
    if (msg.header.version < mb::kMinVersion) return -9;

    std::vector<uint8_t> longer;
    HeaderBytes in{first, static_cast<size_t>(got)};
    if (msg.header.length > got && got == static_cast<int64_t>(sizeof first)) {
        longer.assign(first, first + got);
        longer.resize(msg.header.length);
        const int64_t more = mb::pread_some(fd, longer.data() + got, longer.size() - got,
                                            uint64_t{idx.header_pos} + static_cast<uint64_t>(got));
        longer.resize(static_cast<size_t>(got + (more > 0 ? more : 0)));
        in = HeaderBytes{longer.data(), longer.size()};
    }
    const int r = read_fields(msg, in);
    if (r != 0) {
        mb_freemsgmem(msg);
        // No view may point into the released buffers.
        msg.to = msg.to_ext = msg.from = msg.from_ext = msg.replyto = msg.replyto_ext = msg.subj = nullptr;
        msg.to_net.addr = msg.from_net.addr = msg.replyto_net.addr = nullptr;
        msg.header_field_count = 0;
        msg.header.data_field_count = 0;
    }
    return r;
}
