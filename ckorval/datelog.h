// KORVAL.LOG, the sysop's record of accepted transactions, and the program's
// two date texts, both in local time (TZ is honoured).
#pragma once
#include <cstdint>
#include <cstddef>
#include <ctime>
#include <string>

// Sets now to the current time (unless stamp is false: the caller set it)
// and appends the log record of the current
// transaction to KORVAL.LOG (created owner-only). The driver's licence,
// social security and account numbers appear with all but their last four
// characters as "*". The record is appended whole or not at all: after a
// failed or short write the file is cut back to its old length. A log that
// cannot be opened or written shows "ERROR WRITING LOG FILE" and returns
// false; the session goes on (the check is stored by then). The caller
// holds the store lock, so no other node appends meanwhile.
bool write_log(bool stamp = true);

// Appends a notice for the sysop to KORVAL.LOG: the time and the text on a
// line of its own, ended as a record is (the viewer pauses and clears after
// it), appended whole or not at all. False when it cannot be written.
bool log_notice(const std::string& text);

// "Mon Jan 03 1994 02:05 pm" for *t, in a static buffer that the next call
// overwrites.
char* timestr(const time_t* t);
// The same text for *t at minutes_east of Greenwich, whatever the host's
// own zone is (the time a message stamp of that zone stands for).
char* timestr_in_zone(const time_t* t, int minutes_east);

// "MM/DD/YY" for t into buf (at least 9 bytes); "00/00/00" for 0 or a time
// the system cannot convert. Returns buf.
char* unixtodstr(time_t t, char* buf);

// The text with every character but the last four replaced by "*".
void mask_secret(const char* value, char* out, size_t out_size);
