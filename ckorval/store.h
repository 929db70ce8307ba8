// Storing the caller's transaction for good: the day's file and the
// sequence counter changed together under the store lock.
#pragma once

// Takes the store lock (a caller who must wait is told "Please wait..." at
// once; the wait is limited by store_wait_limit_ms()), re-reads DAILY.DBF,
// moves the current transaction to the next free number (one past the
// records the file holds now, so no stored record is ever replaced or
// dropped, whatever sequence.num says and whatever another node stored
// meanwhile), rewrites DAILY.DBF atomically, stores the number after it in
// sequence.num (the bare digits, no line end), appends the log record
// (write_log; a failure is shown and the session goes on), then releases
// the lock. On return `trans` selects the stored entry and its seq_no and
// trans_id carry the number it was stored under.
//
// True when stored and counted. False when stored but sequence.num could not
// be written (nothing shown: the session's end reports it), and the
// transaction is still safe, since the next store numbers from the file.
//
// Does not return when nothing was stored: the caller sees why (the day
// filled up meanwhile: the database-full notice and the sysop is told;
// DAILY.DBF damaged or not writable, or the lock not had in time: an error
// line) and the session ends as an abandoned one (aborted_user without the
// sequence rewrite, exit code 1), with every stored record untouched.
bool store_transaction();

// Removes the temporary copies of DAILY.DBF and sequence.num that writers
// killed before their rename left behind ("<name>.tmp<pid>", any case, of a
// process that no longer exists). The caller holds the store lock.
void sweep_stale_temporaries();
