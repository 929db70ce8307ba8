// Storing the caller's transaction for good: the day's file and the
// sequence counter changed together under the store lock.
#pragma once

// Under the store lock: re-reads DAILY.DBF, moves the current transaction
// to the next free number (one past the records the file holds now, so no
// stored record is ever replaced or dropped, whatever sequence.num says and
// whatever another node stored meanwhile), rewrites DAILY.DBF atomically and
// stores the number after it in sequence.num (the bare digits, no line
// end), then releases the lock. On
// return `trans` selects the stored entry and its seq_no and trans_id carry
// the number it was stored under.
//
// True when stored and counted. False when stored but sequence.num could not
// be written (nothing shown: the session's end reports it), and the
// transaction is still safe, since the next store numbers from the file.
//
// Does not return when nothing was stored: the caller sees why (the day
// filled up meanwhile: the database-full notice and the sysop is told;
// DAILY.DBF damaged or not writable: an error line) and the session ends as
// an abandoned one (aborted_user without the sequence rewrite, exit code 1),
// with every stored record untouched.
bool store_transaction();

// The database-full refusal: the notice to the caller, the short message to
// the sysop, and the end of the session as an abandoned one. The store lock
// must not be held.
[[noreturn]] void refuse_full_day();

// Writes "n \r\n" to sequence.num atomically, as the abort path leaves it
// (a completed store leaves the bare number). False on failure (the old
// file kept).
bool store_sequence_number(int n);
