// Building a message in memory and adding it to the open base.
//
// Order for a new message (base open): take the header lock, read the
// status, allocate data space and write the text; clear an mb_message, add
// its header fields (mb_hfield) and data field (mb_dfield), set keys, stamps
// and data_offset; mb_addmsghdr, which finds the header lock held and lets
// it go when it is done; mb_freemsgmem; mb_close (which lets the lock go
// too, should a failure have left it held). The poster keeps the lock from
// the allocation to the header, so no other node sees the status between
// the two.
#pragma once
#include <cstdint>

#include "mblib/message.h"
#include "mblib/records.h"

// Appends a header field, copying its bytes (no terminator) into a buffer
// owned by the message. 0; 1 no memory for the field records (or the
// message already has 65535 fields); 2 no memory for the data pointers;
// 4 no memory for the field's bytes.
int mb_hfield(mb_message& msg, uint16_t type, uint16_t length, const void* data);

// Appends a data field that starts where the earlier ones end.
// 0; 1 no memory for the data field records (or 65535 already).
int mb_dfield(mb_message& msg, uint16_t type, uint32_t length);

// 70 + 10 per data field + (4 + length) per header field, as 16 bits.
uint16_t mb_getmsghdrlen(const mb_message& msg);
// The sum of the data field lengths.
uint32_t mb_getmsgdatlen(const mb_message& msg);

// Numbers the message, takes header space, writes header and index and
// then the status that counts them, all under the header lock, which is
// released again on every return. A process stopped between any two of
// these writes, or a power loss, leaves the base counting only its earlier
// messages: the text, the maps, header and index are flushed to the disk
// before the status is written, and the status before 0 is returned. mode:
// 0 reuse, 1 append, 2 direct. Results: 0; 1 header lock not obtained;
// 2 status not read (or damaged: header area before byte 32 or beyond the
// end of .SHD); -1, -2, -3 from mb_open_ha; -1 no header space (or a header
// longer than 65535 bytes); otherwise the result of mb_putmsg; 3 status not
// written (or what it counts not flushed to the disk; and when the status
// itself could not be flushed, though the message then stays, counted). After any failure once space was taken, the
// status, the header blocks and the index are put back as they were, as far as the files allow.
int mb_addmsghdr(mb_message& msg, base_status_rec& status, int mode, int16_t retry);

// mb_putmsghdr, then mb_putmsgidx; the first non-zero result.
int mb_putmsg(const mb_message& msg);
// Writes the header at index.header_pos with its zero padding to the block
// end, in one write. 0; -1 seek; -2 fixed header; -3 data field record; -4 header field
// head; -5 header field bytes; -6 padding (or the final flush) not written.
int mb_putmsghdr(const mb_message& msg);
// Writes the index record at 20 * index_pos. 0; 1 not written.
int mb_putmsgidx(const mb_message& msg);

// Releases the message's arrays and buffers and clears their pointers.
void mb_freemsgmem(mb_message& msg);

// One byte into a CRC-16/XMODEM (polynomial 0x1021), high bit first.
void ucrc16(uint8_t ch, uint16_t& crc);
// CRC-16/XMODEM of a zero-terminated text (no case change).
uint16_t crc16(const char* text);
