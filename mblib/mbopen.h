// Opening a base, its locks, and its status record.
//
// Retry times are signed 16-bit counts of seconds; an operation that waits
// makes its first attempt at once and fails once the retry time has passed;
// between attempts it sleeps, blocked in the kernel on the lock or the open
// in its way where it can be, otherwise with a back-off of 1 to 100 ms. The header lock (bytes 0 to
// 31 of .SHD) serialises every change of the status record and every
// allocation; locks are OFD byte-range locks, so they hold between processes
// and between two opens in one process, and closing any other descriptor of
// the file does not drop them.
#pragma once
#include <cstdint>

#include "mblib/message.h"
#include "mblib/records.h"

// Opens .SHD, .SDT and .SID of mb_file (shared, created if missing) and
// checks an existing base header under the header lock. 0 open; -1 header
// lock not obtained in time; -2 wrong base id; -3 version below 0x0110;
// 1 .SDT, 2 .SHD, 3 .SID not opened. Nothing is left open after a failure;
// the header lock is never held on return.
int mb_open(int16_t retry);

// Releases the header lock (if held) and closes .SHD, .SID and .SDT.
// Does nothing on a closed base; the allocation streams are not touched.
void mb_close();

// Opens .SDA (.SHA) exclusively into sda_fp (sha_fp), waiting while another
// opener holds it. 0; -1 open failed for another reason than access denied
// (the stream is made by the open itself, so -3, no stream of the handle,
// does not occur); -2 still denied when the retry time ran out.
int mb_open_da(int16_t retry);
int mb_open_ha(int16_t retry);

// Closes sda_fp (sha_fp) if open and clears the slot.
void mb_close_da();
void mb_close_ha();

// Takes the header lock: 0 locked; -1 not obtained in time (or no base open).
int mb_lockmbhdr(int16_t retry);
// Releases the header lock: 0 unlocked, -1 the unlock failed.
int mb_unlockmbhdr();

// Reads the status record straight from the file, so it shows what another
// process wrote last. Expects the header lock held. 0; 1 not all 24 bytes read.
int mb_getstatus(base_status_rec& status);
// Writes and flushes the status record. Expects the header lock held.
// 0; 1 not all 24 bytes written.
int mb_putstatus(base_status_rec status);

// Locks (unlocks) the 70 bytes of the fixed header at msg.index.header_pos.
// 0 locked; -1 not obtained in time. The unlock returns 0 or -1.
int mb_lockmsghdr(const mb_message& msg, int16_t retry);
int mb_unlockmsghdr(const mb_message& msg);
