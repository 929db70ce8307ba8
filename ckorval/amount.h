// The amount file the ordering program hands over.
#pragma once
#include <cstdint>

#include "ckorval/doorstate.h"  // allow_change

// Reads AMOUNT.<node> into ck_memo (cut to 40), ck_amnt and allow_change.
// A missing or unreadable file, or an amount that is not a decimal amount
// the check can hold (more than 0, at most 9999.99, at most two decimals),
// shows an error line and ends through aborted_user (the sequence rewritten).
void get_amount();

// The amount file's three lines (description, amount, may the caller
// change it), each trimmed, as get_amount reads them; shows nothing, so the
// preflight reads the file the same way. A line the file lacks stays empty.
enum class AmountFile { Read, NotOpened, NoStream, ReadError };
AmountFile read_amount_file(const char* name, char (&lines)[3][81]);

// True when text is an amount the check can hold: digits with at most one
// point, at most four digits before it and two after, above zero.
bool valid_amount(const char* text);
