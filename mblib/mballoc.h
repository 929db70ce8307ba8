// Block allocation: room for message data in .SDT and for message headers in
// the header area of .SHD, in 256-byte blocks.
//
// Reuse mode finds the first run of free blocks in the allocation file
// (.SDA: a 16-bit reference count per data block; .SHA: a byte per header
// block); append mode appends allocation entries without searching; direct
// mode keeps no allocation files and takes space at the end of the file.
// Taking space expects the header lock held and, outside direct mode, the
// allocation file open (mb_open_da / mb_open_ha). Data positions are .SDT
// byte offsets; header positions are relative to header_start. The failure
// value of the allocating operations is 0xFFFFFFFF (-1); a real position is
// a multiple of 256.
#pragma once
#include <cstdint>

#include "mblib/message.h"
#include "mblib/records.h"

constexpr uint32_t mb_alloc_failed = 0xFFFFFFFFu;

// Blocks for a length: length / 256, plus one for a remainder.
uint32_t mb_datblocks(uint32_t length);
uint32_t mb_hdrblocks(uint32_t length);

// Reuse mode: marks the first run of free .SDA entries long enough for
// length (or new entries at the end) with refs; returns the .SDT position.
uint32_t mb_allocdat(uint32_t length, uint16_t refs);
// Append mode: appends entries with refs; returns the .SDT position.
uint32_t mb_fallocdat(uint32_t length, uint16_t refs);
// Direct mode: the end of .SDT rounded up to a block boundary.
uint32_t mb_hallocdat();

// Header space in reuse, append and direct mode (see above).
uint32_t mb_allochdr(uint32_t length);
uint32_t mb_fallochdr(uint32_t length);
uint32_t mb_hallochdr(uint32_t header_start);

// Subtracts refs (not below 0) from the .SDA entries of the blocks at
// offset. 0; 1 seek failed; 2 read failed; 3 seek back failed; 4 write failed.
int mb_freemsgdat(uint32_t offset, uint32_t length, uint16_t refs);
// Adds refs to those entries (held at 0xFFFF at most). 0; 1 read; 2 write failed.
int mb_incdat(uint32_t offset, uint32_t length, uint16_t refs);
// Marks the header blocks at offset (relative) free. 0; 1 write failed.
int mb_freemsghdr(uint32_t offset, uint32_t length);
// Releases a message's data blocks (one reference each) and header blocks;
// nothing in direct mode. 0 or the first failing release's result.
int mb_freemsg(const mb_message& msg, const base_status_rec& status);
