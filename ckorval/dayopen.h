// The day as a run opens it: the number of the caller's transaction, the
// day's file taken in, and the refusals of a day that can take no check.
#pragma once
#include <string>

#include "ckorval/dbf.h"

// Sets trans from sequence.num (created empty when missing; 0, nothing or
// letters give 1) and seq_no of that entry. Above 24 a caller's session is
// refused: the database-full screen, the notice to the sysop, then the
// abort path without rewriting the file. A file that cannot be opened or
// read also ends through the abort path: the door never guesses a number.
// In the transmission run (/M) nothing is refused and trans is lowered by
// one afterwards, so that it counts the day's transactions.
void read_sequence();

// The session's and the transmission run's load: load_dbf and take_day,
// and on failure the message "FILE NOT FOUND", "UNABLE TO READ FROM FILE"
// or "FILE CORRUPT - UNABLE TO READ" (no line end). A caller's session is
// refused here, before the check form, when the day cannot be stored into:
// a full day (refuse_full_day), or a damaged or unreadable file
// (refuse_damaged_day, the file untouched). This only reads: it takes no
// lock. *count (when given) gets the records loaded.
DbfLoad read_dbf(int* count = nullptr);

// The database-full refusal: the notice to the caller, the short message to
// the sysop, and the end of the session as an abandoned one. The store lock
// must not be held.
[[noreturn]] void refuse_full_day();

// The refusal of a day whose DAILY.DBF cannot be stored into (damaged or
// unreadable; `problem` says which): a screen for the caller, a short notice
// naming the problem in the sysop's (user 1's) message file, and the end of
// the session as an abandoned one. The file is not touched.
[[noreturn]] void refuse_damaged_day(const char* problem);

// Leaves the database-full notice, naming the caller, in the sysop's
// (user 1's) short-message file, and tells the caller. Best effort: a
// notice that cannot be written is reported and the refusal goes on.
void inform_sysop();

// The notice's text.
std::string database_full_notice();
