// The transmission run (/M).
#pragma once
#include <cstdint>
#include <string>

// Packs the day's file DAILY.DBF, adds the day's archive to QUV_SENT.ZIP,
// hands it to the transmission program and logs the run in QUVSEND.LOG.
// Returns the program's exit status (0 success), -1 when it could not be
// started. Ends the program with code 0 (nothing sent, logged or deleted)
// when DAILY.DBF is missing, the merchant ID is not letters and digits, or
// the copy or an archive cannot be made. Sets filespec.
//
// A program that runs longer than send_limit_seconds() is stopped (SIGTERM,
// then SIGKILL) and the run returns -1, a failed transmission. A damaged
// QUV_SENT.ZIP is kept under a name of its own (set_aside_name) and a new
// one is started; the run goes on.
//
// Environment: CKORVAL_SEND, when set, names the transmission program to
// run instead of SEND.EXE in the door's directory; CKORVAL_SEND_LIMIT its
// time limit in seconds.
int16_t send_to_quv();

// The transmission program's time limit: CKORVAL_SEND_LIMIT when it is a
// positive number of seconds, else 900 (15 minutes).
unsigned send_limit_seconds();

// The program a run would start: CKORVAL_SEND when set, else SEND.EXE of the
// door's directory in whatever case it is spelled there (as ./name). *shown
// gets the name the screen gives for it.
std::string transmission_program(std::string* shown);

// What the last run met that the sysop's report must tell (the cumulative
// archive set aside, the program stopped, the day's files locked), as lines
// of attribute-coded text; empty when nothing.
const std::string& transmit_notes();
void add_transmit_note(const std::string& line);
void clear_transmit_notes();

// Appends one line to QUVSEND.LOG as DOS "echo text >> QUVSEND.LOG" does:
// the text, a blank, CR LF (a link planted at its name is never followed).
// A failure is not looked at. log_send_line formats the text (at most 79
// characters, as the command line held it) and leaves the command in
// `command`.
void append_send_log(const std::string& text);
[[gnu::format(printf, 1, 2)]] void log_send_line(const char* fmt, ...);

// The n-th name a damaged QUV_SENT.ZIP may be kept under: QUV_SENT.BAD,
// then .BA1 to .BA9, then .B10 to .B99; "" past that.
std::string set_aside_name(int n);

// Sets filespec from the last loaded transaction (entry trans) and mer_id:
// the month, day and count as base-36 digits, then the merchant ID with its
// blank padding removed. True when that merchant ID is letters and digits.
bool build_filespec();
