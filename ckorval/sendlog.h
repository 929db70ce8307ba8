// QUVSEND.LOG, the transmission runs' log in the door's directory: one line
// per event, the tag padded with dashes so that its bracket stands in
// column 28, as DOS "echo ... >> QUVSEND.LOG" left them (the text, a blank,
// CR LF).
//
// Besides the start, count and end of each transmission it records each
// day's fate, so that no day is ever sent twice: a day is named by its
// archive and the digest of its records ("C7412345.ZIP 0a1b..."), and
//   Sending-------------------[day]   written and synced before the program runs
//   Sent----------------------[day]   after the program reported success
//   Send Failed---------------[day]   after it reported failure: may be sent again
// A day whose last record is Sending has no known outcome (the door died,
// or the program was stopped or crashed while it ran).
#pragma once
#include <string>
#include <vector>

// The line's text for a tag and its bracketed value: "Tag-----...[value]".
std::string send_log_text(const char* tag, const std::string& value);

// Appends one line (text, blank, CR LF) to QUVSEND.LOG; a link planted at
// its name is never followed. With durable the line and the file's
// directory entry are synced before this returns. False when the line is
// not (or not surely) in the file.
bool append_send_log(const std::string& text, bool durable = false);

// append_send_log(send_log_text(tag, value), durable).
bool log_send_record(const char* tag, const std::string& value, bool durable = false);

// What QUVSEND.LOG records of a day.
enum class DayRecord {
    None,     // never sent, or every try failed: it may be sent
    Sending,  // being sent, with no outcome recorded
    Sent,     // sent
};

// The record of each day named by its digest (the records' digest, whatever
// the archive was called), in the order given. False when the log is there
// but cannot be read: then nothing is known.
bool recorded_days(const std::vector<std::string>& digests, std::vector<DayRecord>* records);
