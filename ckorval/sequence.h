// sequence.num, the next transaction number, and the database-full notice.
#pragma once
#include <string>

// Sets trans from sequence.num (created empty when missing; 0, nothing or
// letters give 1) and seq_no of that entry. Above 24 a caller's session is
// refused: the database-full screen, the notice to the sysop, then the
// abort path without rewriting the file. A file that cannot be opened or
// read also ends through the abort path: the door never guesses a number.
// In the transmission run (/M) nothing is refused and trans is lowered by
// one afterwards, so that it counts the day's transactions.
void read_sequence();

// Stores the number after the current entry's seq_no in sequence.num,
// atomically. A failure ends the program with code 1.
// Stores the number after the current entry's seq_no in sequence.num (the
// bare digits), atomically. False, and the old file kept, on failure; the
// session shows the error line and ends with code 1.
bool write_sequence();

// Leaves the database-full notice, naming the caller, in the sysop's
// (user 1's) short-message file, and tells the caller. Best effort: a
// notice that cannot be written is reported and the refusal goes on.
void inform_sysop();

// The notice's text.
std::string database_full_notice();
