// The transmission run (/M).
#pragma once
#include <cstdint>
#include <string>

// How a transmission run ends: its exit code. The same cause always gives
// the same code; --help, the README and the install guide list them.
enum RunCode : int {
    kRunSent = 0,             // the day was sent and its files deleted
    kRunNoStart = 1,          // no node directory, a drop-file failure (every mode)
    kRunConfigRefused = 2,    // KORVAL.CFG missing or refused
    kRunStoreLocked = 3,      // the store lock could not be had
    kRunDayDamaged = 4,       // DAILY.DBF cannot be read, or its merchant ID cannot name the archive
    kRunNotPacked = 5,        // the copy, an archive or QUVSEND.LOG failed: nothing sent
    kRunNoProgram = 6,        // the transmission program is missing, not executable or not startable
    kRunProgramFailed = 7,    // it reported failure (or died of a signal)
    kRunProgramStopped = 8,   // it was stopped at its time limit
    kRunNotDeleted = 9,       // sent, but the day's files could not be deleted
    kRunOutcomeUnknown = 10,  // an earlier run's transmission has no recorded outcome
    // Ends with code 0 that are not a transmission of their own.
    kRunNothingToSend = 100,  // no DAILY.DBF: nothing sent, nothing logged or reported
    kRunAlreadySent = 101,    // the day was recorded as sent: its deletions finished
};

// The program's exit code for a run's end.
int run_exit_code(int code);

// The transmission of the loaded day (entries 1 to trans of the table, as
// DAILY.DBF holds them; the store lock held). The day's archive name and
// the digest of its records name the day in QUVSEND.LOG:
//   - a day recorded as sent is not sent again: its files are deleted;
//   - a day recorded as being sent with no outcome is not sent again
//     unless the sysop asked for it with /RESEND, nor is a file that begins
//     with the records of a day sent or being sent (checks stored after a
//     run died);
//   - otherwise the day's file is copied under the archive's name, packed,
//     added to QUV_SENT.ZIP, recorded durably as being sent, and handed to
//     the transmission program; after its success the day is recorded as
//     sent and its files (the copy, the archive, sequence.num, DAILY.DBF)
//     are deleted, each deletion checked and the folder synced.
// Every failure shows an error line, writes a QUVSEND.LOG line with its
// cause and adds the cause to the sysop's report (transmit_notes). Sets
// filespec, and *status (when given) to the program's exit status (-1 when
// it did not run or did not exit by itself; 0 for a day found sent before).
// Returns the RunCode.
//
// The program runs at most send_limit_seconds(); it and everything it
// started is ended then (platform/process.h). A damaged QUV_SENT.ZIP is
// kept under a name of its own (set_aside_name) and a new one is started;
// the run goes on.
//
// Environment: CKORVAL_SEND, when set, names the transmission program to
// run instead of SEND.EXE in the door's directory; CKORVAL_SEND_LIMIT its
// time limit in seconds.
int send_to_quv(int16_t* status = nullptr);

// A run that ends before the day is looked at: the error line, the
// QUVSEND.LOG line and the report's note for the cause; returns code.
int fail_run(int code, const std::string& cause);

// The transmission program's time limit: CKORVAL_SEND_LIMIT when it is a
// positive number of seconds, else 900 (15 minutes).
unsigned send_limit_seconds();

// The program a run would start: CKORVAL_SEND when set, else SEND.EXE of the
// door's directory in whatever case it is spelled there (as ./name). *shown
// gets the name the screen gives for it, *problem why a run could not start
// it (as the run tells the sysop; "" when it is there and executable).
std::string transmission_program(std::string* shown, std::string* problem);

// What the last run met that the sysop's report must tell (the cause of a
// failure, the cumulative archive set aside, the day found sent already),
// as lines of attribute-coded text; empty when nothing.
const std::string& transmit_notes();
void add_transmit_note(const std::string& line);
void clear_transmit_notes();

// Formats a QUVSEND.LOG line (at most 79 characters, as the command line
// held it), leaves the command it stands for in `command` and appends it.
[[gnu::format(printf, 1, 2)]] void log_send_line(const char* fmt, ...);

// The n-th name a damaged QUV_SENT.ZIP may be kept under: QUV_SENT.BAD,
// then .BA1 to .BA9, then .B10 to .B99; "" past that.
std::string set_aside_name(int n);

// Sets filespec from the last loaded transaction (entry trans) and mer_id:
// the month, day and count as base-36 digits, then the merchant ID with its
// blank padding removed. True when that merchant ID is letters and digits.
bool build_filespec();
