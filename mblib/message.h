// The in-memory message that the adding and reading operations build, write
// and read. A message is cleared to all zeros (`mb_message msg{};`) before it
// is built; its arrays and buffers belong to it and are released together by
// mb_freemsgmem(). The views point into those buffers and own nothing.
#pragma once
#include <cstdint>

#include "mblib/records.h"

// A net-type word with the address bytes that go with it.
struct mb_net_view {
    uint16_t type;
    const char* addr;
};

struct mb_message {
    index_rec index;
    msg_header_rec header;

    // Views, filled only when a header is read back.
    const char* to;           // 0x30 recipient
    const char* to_ext;       // 0x34
    const char* from;         // 0x00 sender
    const char* from_ext;     // 0x04
    const char* replyto;      // 0x20
    const char* replyto_ext;  // 0x24
    const char* subj;         // 0x60 subject
    uint16_t to_agent;        // 0x31
    uint16_t from_agent;      // 0x01
    uint16_t replyto_agent;   // 0x21
    mb_net_view to_net;       // 0x32 with 0x33
    mb_net_view from_net;     // 0x02 with 0x03
    mb_net_view replyto_net;  // 0x22 with 0x23

    uint16_t header_field_count;
    header_field_rec* header_fields;  // header_field_count entries
    uint8_t** header_field_data;      // one buffer (or null) per header field
    data_field_rec* data_fields;      // header.data_field_count entries
    uint32_t index_pos;               // record position in .SID
};
