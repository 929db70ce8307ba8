// Upkeep of the open base: creating (emptying) it, cutting the header file,
// the history of text CRCs, and setting a base aside while another is used.
#pragma once
#include <cstdint>

// Writes a new base header and status (no messages) under the header lock,
// cuts .SHD to 32 bytes and .SDT and .SID to 0, and deletes .SDA, .SHA and
// .SCH. 0; 1 header lock not obtained; 2 the new base could not be written.
int mb_create(uint32_t param1, uint32_t param2, uint16_t param3, uint16_t flags, int16_t retry);

// Cuts .SHD to 0 bytes, waiting while another opener holds a lock in it.
// 0; -1 the cut failed; -2 still locked by another when the retry time ran out.
int mb_trunchdr(int16_t retry);

// op 1 push: sets the open base aside (nothing when .SHD, .SDT or .SID is
// not open); 0 pop: brings the last one back (the current base is not
// closed); 2 exchange: swaps the current base with the last one set aside.
// 0; 1 push refused, four bases are set aside already.
int mb_stack(int op);

// Adds crc to the bounded history .SCH (oldest first, at most capacity
// entries). 0 added (or capacity 0); 1 already among the newest capacity
// entries; -1 .SCH not opened for another reason than access denied; -2
// still denied when the retry time ran out; -3 no memory; -4 reading or
// writing the history failed.
int mb_addcrc(uint32_t capacity, uint32_t crc, int16_t retry);
