// sequence.num, the number of the day's next transaction: written after a
// store, and written again by the abort path.
#pragma once

// The leading decimal number of sequence.num's first line (the file is
// created empty when missing): 0 for none, at most one past the day's
// table; -1 when it cannot be opened or read (the error line shown).
long read_sequence_number();

// Stores the number after the current entry's seq_no in sequence.num (the
// bare digits), atomically. False, and the old file kept, on failure (the
// check stays stored: the session's end tells the sysop).
bool write_sequence();

// The abort path's rewrite of sequence.num, "n \r\n" as DOS echo leaves it,
// under the store lock (waiting a few seconds at most) and never below one
// past the records DAILY.DBF holds: n is the larger of the two. Nothing is
// written when the lock is not had or the file's count cannot be read, so
// the counter is never lowered. False when nothing was written.
bool store_sequence_number(int n);
