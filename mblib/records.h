// The records of a message base and their byte layouts.
//
// Every record lives on disk as packed little-endian fields. Each record
// type lists its fields once, in `fields(record, io)`; the same list drives
// encoding, decoding and the compile-time size checks below, so a layout can
// never differ between reading and writing. Nothing is ever copied from or
// into a C++ struct as raw memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/le.h"

namespace mb {

// The records' byte cursors are the platform's little-endian ones.
using ByteWriter = plat::LeWriter;
using ByteReader = plat::LeReader;

// ---- records --------------------------------------------------------------

constexpr uint8_t kBaseId[4] = {'S', 'M', 'B', 0x1a};
constexpr uint8_t kHeaderId[4] = {'S', 'H', 'D', 0x1a};
constexpr uint16_t kVersion = 0x0120;     // written by this library
constexpr uint16_t kMinVersion = 0x0110;  // oldest accepted
constexpr uint32_t kBlockSize = 256;      // data and header blocks
constexpr uint32_t kHeaderStart = 32;     // header area in every base created here
constexpr uint16_t kDirectMode = 2;       // base_flags bit: no allocation files

// Storage modes of the allocating operations.
constexpr int kModeReuse = 0;
constexpr int kModeAppend = 1;
constexpr int kModeDirect = 2;

// Header field types this program writes or interprets.
constexpr uint16_t kSender = 0x00;
constexpr uint16_t kRecipient = 0x30;
constexpr uint16_t kSubject = 0x60;

// The byte-range locks on .SHD.
constexpr uint32_t kHeaderLockStart = 0;
constexpr uint32_t kHeaderLockLen = 32;  // base header and status record
constexpr uint32_t kMsgLockLen = 70;     // the fixed part of one message header

}  // namespace mb

// Offset 0 of .SHD.
struct base_header_rec {
    static constexpr size_t kBytes = 8;
    uint8_t id[4];
    uint16_t version;
    uint16_t length;
};

// Offset 8 of .SHD; changed only under the header lock.
struct base_status_rec {
    static constexpr size_t kBytes = 24;
    uint32_t last_number;
    uint32_t message_count;
    uint32_t header_start;
    uint32_t create_param1;
    uint32_t create_param2;
    uint16_t create_param3;
    uint16_t base_flags;
};

// One record per message in .SID, in the order the messages were added.
struct index_rec {
    static constexpr size_t kBytes = 20;
    uint16_t to_key;
    uint16_t from_key;
    uint16_t subject_key;
    uint16_t attributes;
    uint32_t header_pos;
    uint32_t number;
    uint32_t time;
};

struct msg_stamp {
    static constexpr size_t kBytes = 6;
    uint32_t time;  // seconds since 1970
    uint16_t zone;  // zone code; 0 when unknown
};

// Minutes east of Greenwich that a zone code stands for: the low 12 bits
// the distance, west for 0x2000 (outside North America) and 0x4000 (North
// America), an hour more for 0x8000 (daylight saving time).
constexpr int zone_minutes_east(uint16_t zone) {
    int minutes = zone & 0x0FFF;
    if (zone & (0x2000 | 0x4000)) minutes = -minutes;
    if (zone & 0x8000) minutes += 60;
    return minutes;
}

// The fixed part of a message header in .SHD.
struct msg_header_rec {
    static constexpr size_t kBytes = 70;
    uint8_t id[4];
    uint16_t type;
    uint16_t version;
    uint16_t length;
    uint16_t attributes;
    uint32_t ext_flags1;
    uint32_t ext_flags2;
    msg_stamp written;
    msg_stamp imported;
    uint32_t number;
    uint32_t links[3];
    uint8_t reserved[16];
    uint32_t data_offset;
    uint16_t data_field_count;
};

// Follows the fixed header, one per data field.
struct data_field_rec {
    static constexpr size_t kBytes = 10;
    uint16_t type;
    uint32_t offset;  // relative to data_offset
    uint32_t length;
};

// The head of a header field; its length bytes follow.
struct header_field_rec {
    static constexpr size_t kBytes = 4;
    uint16_t type;
    uint16_t length;
};

#define MB_FIELDS(T, BODY)                      \
    template <class IO>                         \
    constexpr void fields(T& r, IO& io) {       \
        BODY                                    \
    }                                           \
    template <class IO>                         \
    constexpr void fields(const T& r, IO& io) { \
        BODY                                    \
    }

MB_FIELDS(base_header_rec, io.bytes(r.id); io.u16(r.version); io.u16(r.length);)
MB_FIELDS(base_status_rec, io.u32(r.last_number); io.u32(r.message_count); io.u32(r.header_start);
          io.u32(r.create_param1); io.u32(r.create_param2); io.u16(r.create_param3); io.u16(r.base_flags);)
MB_FIELDS(index_rec, io.u16(r.to_key); io.u16(r.from_key); io.u16(r.subject_key); io.u16(r.attributes);
          io.u32(r.header_pos); io.u32(r.number); io.u32(r.time);)
MB_FIELDS(msg_stamp, io.u32(r.time); io.u16(r.zone);)
MB_FIELDS(msg_header_rec, io.bytes(r.id); io.u16(r.type); io.u16(r.version); io.u16(r.length); io.u16(r.attributes);
          io.u32(r.ext_flags1); io.u32(r.ext_flags2); fields(r.written, io); fields(r.imported, io); io.u32(r.number);
          for (auto& l
               : r.links) io.u32(l);
          io.bytes(r.reserved); io.u32(r.data_offset); io.u16(r.data_field_count);)
MB_FIELDS(data_field_rec, io.u16(r.type); io.u32(r.offset); io.u32(r.length);)
MB_FIELDS(header_field_rec, io.u16(r.type); io.u16(r.length);)
#undef MB_FIELDS

namespace mb {

// Encodes r into out, which holds T::kBytes bytes.
template <class T>
constexpr void encode(const T& r, uint8_t* out) {
    ByteWriter w{out};
    fields(r, w);
}

// Decodes a T from T::kBytes bytes at in.
template <class T>
constexpr T decode(const uint8_t* in) {
    T r{};
    ByteReader rd{in};
    fields(r, rd);
    return r;
}

// The number of bytes the field list of T produces.
template <class T>
constexpr size_t encoded_size() {
    ByteWriter w{};
    fields(T{}, w);
    return w.pos;
}

static_assert(encoded_size<base_header_rec>() == base_header_rec::kBytes);
static_assert(encoded_size<base_status_rec>() == base_status_rec::kBytes);
static_assert(encoded_size<index_rec>() == index_rec::kBytes);
static_assert(encoded_size<msg_stamp>() == msg_stamp::kBytes);
static_assert(encoded_size<msg_header_rec>() == msg_header_rec::kBytes);
static_assert(encoded_size<data_field_rec>() == data_field_rec::kBytes);
static_assert(encoded_size<header_field_rec>() == header_field_rec::kBytes);
static_assert(base_header_rec::kBytes + base_status_rec::kBytes == kHeaderStart);

}  // namespace mb
