// The transmission run (/M): the day's file DAILY.DBF is copied under a name
// made of the date, the count and the merchant ID, packed into the day's
// archive, added to the cumulative archive QUV_SENT.ZIP, and handed to the
// service's transmission program. QUVSEND.LOG records the start, the count
// and the end of every transmission.
//
// Nothing goes through a command interpreter: the copy, the archives, the
// deletions and the log lines are made directly, and the transmission
// program is run with an argument vector.
//
// A day is sent at most once: QUVSEND.LOG records it, by its archive's name
// and the digest of its records, as being sent before the program runs and
// as sent after its success (ckorval/sendlog.h), and the day's files go only
// after that record is on the disk.
#include "ckorval/transmit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ckorval/archive.h"
#include "ckorval/datelog.h"
#include "ckorval/dbf.h"
#include "ckorval/digest.h"
#include "ckorval/sendlog.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/atext.h"
#include "doorkit/files.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/process.h"
#include "platform/safefile.h"
#include "platform/sysio.h"
#include "platform/terminal.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

constexpr const char* kCumulative = "QUV_SENT.ZIP";
constexpr const char* kSendProgram = "SEND.EXE";

// The base-36 digit of 1 to 35.
char base36(int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + v - 10); }

// The digit for a two-character text that reads "01" to the two-digit form
// of max; 0 when it reads nothing in that range.
char two_digit_piece(const char* text, int max) {
    for (int v = 1; v <= max; ++v) {
        char want[12];
        std::snprintf(want, sizeof want, "%02d", v);
        if (text[0] == want[0] && text[1] == want[1]) return base36(v);
    }
    return 0;
}

// The digit for a text that is exactly "1" to "35"; 0 otherwise.
char count_piece(const std::string& text) {
    for (int v = 1; v <= 35; ++v) {
        if (text == std::to_string(v)) return base36(v);
    }
    return 0;
}

bool letters_and_digits(const std::string& s) {
    for (char c : s) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// A name in the door's directory as it is found there, a case variant
// included; a file still to be made keeps the spelling given.
std::string door_file(const std::string& name) { return plat::dos_path(name); }

constexpr unsigned kDefaultSendLimit = 900;

// The error line, the log line and the report's note of a failure.
void tell_failure(const std::string& cause) {
    bprintf("^Ar^Ah^AiError ^An^Ar^Ah%s\r\n"_a, cause.c_str());
    add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + cause + ".");
    std::string line = cause;
    for (size_t at; (at = line.find("\r\n")) != std::string::npos;) line.replace(at, 2, " ");
    if (!log_send_record("Not Sent", line))
        add_transmit_note(std::string("\r\n^Ar^Ah"_a) + "QUVSEND.LOG could not be written either.");
}

std::string errno_text(int e) { return std::strerror(e); }

// The door's directory, as the sysop knows it.
std::string door_dir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? buf : ".";
}

// Why the transmission program cannot run, in the sysop's words; "" when
// it is there and executable.
std::string program_problem(const std::string& path, const std::string& shown) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return shown + " cannot be looked at: " + errno_text(errno);
        return std::getenv("CKORVAL_SEND") && *std::getenv("CKORVAL_SEND") ? shown + " not found"
                                                                           : shown + " not found in " + door_dir();
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return shown + " is not executable";
    return "";
}

// The records of DAILY.DBF, entries 1 to count, for the day's digest; false
// when the file no longer holds them.
bool read_records(const std::string& daily, int count, std::string* records) {
    const int fd = plat::open_regular(daily, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    records->assign(static_cast<size_t>(count) * kDbfRecordLen, '\0');
    const bool ok = ::lseek(fd, static_cast<off_t>(kDbfHeaderLen), SEEK_SET) == static_cast<off_t>(kDbfHeaderLen) &&
                    plat::read_exact(fd, records->data(), records->size());
    ::close(fd);
    return ok;
}

// Unlinks one of the day's files; "" when it is gone (or was not there),
// else the cause.
std::string remove_file(const std::string& path, const std::string& shown) {
    if (plat::sys().unlink(path.c_str()) == 0 || errno == ENOENT) return "";
    return shown + " could not be deleted: " + errno_text(errno);
}

bool sync_door_dir() { return plat::sync_folder_of("./DAILY.DBF"); }

// Deletes the day's files once it is recorded as sent: the copy, the
// archive and sequence.num first, DAILY.DBF last (while it is there the day
// is still to be finished), the folder synced after each step, so that no
// crash lets DAILY.DBF come back without the others. "" when all are gone,
// else the first cause.
std::string delete_day_files(const std::string& base) {
    for (const char* ext : {"DBF", "ZIP"}) {
        bprintf("^AgDEL %s.%s\r\n"_a, base.c_str(), ext);
        if (std::string why = remove_file(door_file(base + "." + ext), base + "." + ext); !why.empty()) return why;
    }
    if (std::string why = remove_file(door_file("SEQUENCE.NUM"), "sequence.num"); !why.empty()) return why;
    if (!sync_door_dir()) return "the door's directory could not be synced: " + errno_text(errno);
    if (std::string why = remove_file(door_file("DAILY.DBF"), "DAILY.DBF"); !why.empty()) return why;
    if (!sync_door_dir()) return "the door's directory could not be synced: " + errno_text(errno);
    return "";
}

// The sent day's deletions failed: said, logged, and told.
int not_deleted(const std::string& archive, const std::string& why) {
    bprintf("^Ar^Ah^AiError ^An^Ar^Ah%s\r\n"_a, why.c_str());
    log_send_record("Not Deleted", why);
    add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + archive + " was sent, but " + why +
                      ".\r\nThe next /M deletes the day's files without sending them again.");
    return kRunNotDeleted;
}

// The program that transmits: the one CKORVAL_SEND names, else SEND.EXE
// of the door's directory in whatever case it is spelled there. *shown is
// the name the screen gives for it.
std::string send_program(std::string* shown) {
    if (const char* env = std::getenv("CKORVAL_SEND"); env && *env) {
        *shown = env;
        return env;
    }
    *shown = kSendProgram;
    std::string path = door_file(kSendProgram);
    return path.find('/') == std::string::npos ? "./" + path : path;
}

// Moves a damaged cumulative archive out of the way under the first free
// set-aside name; link() refuses a name that exists, so no earlier file is
// ever replaced. The name used, or "" when none could be had.
std::string set_aside(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    for (int n = 0;; ++n) {
        const std::string name = set_aside_name(n);
        if (name.empty()) return "";
        if (plat::sys().link(path.c_str(), (dir + name).c_str()) == 0) {
            plat::sys().unlink(path.c_str());
            return name;
        }
        if (errno != EEXIST) return "";
    }
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : plat::wall_time();
}

}  // namespace

unsigned send_limit_seconds() {
    const char* env = std::getenv("CKORVAL_SEND_LIMIT");
    if (!env || !*env || std::strlen(env) > 9 || std::strspn(env, "0123456789") != std::strlen(env))
        return kDefaultSendLimit;
    const unsigned v = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
    return v > 0 ? v : kDefaultSendLimit;
}

const std::string& transmit_notes() { return run_notes; }
void add_transmit_note(const std::string& line) { run_notes += line; }
void clear_transmit_notes() { run_notes.clear(); }

std::string set_aside_name(int n) {
    char ext[16];
    if (n == 0) std::snprintf(ext, sizeof ext, "BAD");
    else if (n < 10) std::snprintf(ext, sizeof ext, "BA%d", n);
    else if (n < 100) std::snprintf(ext, sizeof ext, "B%d", n);
    else return "";
    return std::string("QUV_SENT.") + ext;
}

void log_send_line(const char* fmt, ...) {
    char text[80];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    append_send_log(text);
}

bool build_filespec() {
    filespec[0] = 0;
    std::string name;
    if (trans >= 1 && trans <= kMaxTrans) {
        const trans_rec& last = recbuff[trans];
        // Loaded form of the date: YY, two blanks, MMDD. Each piece reads its
        // own two characters; one that ends early matches nothing.
        if (char m = two_digit_piece(last.entry_date + 4, 12)) name += m;
        if (char d = two_digit_piece(last.entry_date + 6, 31)) name += d;
        if (char c = count_piece(field_text(last.trans_id))) name += c;
    }
    // The merchant ID as loaded keeps the column's blank padding.
    std::string merchant = field_text(mer_id);
    while (!merchant.empty() && merchant.back() == ' ') merchant.pop_back();
    name += merchant;
    std::snprintf(filespec, sizeof filespec, "%s", name.c_str());
    return !merchant.empty() && letters_and_digits(merchant);
}

int run_exit_code(int code) { return code == kRunNothingToSend || code == kRunAlreadySent ? 0 : code; }

int fail_run(int code, const std::string& cause) {
    tell_failure(cause);
    return code;
}

int send_to_quv(int16_t* status) {
    int16_t ignored;
    int16_t& program_status = status ? *status : ignored;
    program_status = -1;
    bprintf("\r\n^Aw^AhTotal Transactions to process = ^Ay%d^Ag\r\n"_a, trans);
    const bool merchant_ok = build_filespec();

    if (!fexist("daily.DBF")) {
        bprintf("^Ar^Ah^AiError ^An^Ar^Ah%s Does not exist!"_a, "daily.DBF");
        return kRunNothingToSend;
    }
    // The merchant ID comes from the file and becomes part of file names.
    if (!merchant_ok) return fail_run(kRunDayDamaged, "The Merchant ID must be letters and digits - nothing sent");
    const std::string daily = door_file("daily.DBF");
    const std::string base = filespec;
    const std::string archive = base + ".ZIP";

    // The day is its archive's name and its records, whatever the times in
    // the ZIP or the file's header say.
    std::string records;
    if (trans < 1 || !read_records(daily, trans, &records))
        return fail_run(kRunDayDamaged, "DAILY.DBF no longer holds the records it was loaded with - nothing sent");
    // The digest of each leading part of the day too: records stored after
    // a day that was sent, or was being sent when the door died, must not
    // take those with them unseen.
    std::vector<std::string> digests;
    for (int k = 1; k <= trans; ++k)
        digests.push_back(day_digest(records.data(), static_cast<size_t>(k) * kDbfRecordLen));
    const std::string day = archive + " " + digests.back();
    std::vector<DayRecord> record;
    if (!recorded_days(digests, &record))
        return fail_run(kRunNotPacked, "QUVSEND.LOG cannot be read, so whether " + archive +
                                           " was sent before is not known - nothing sent");
    if (record.back() == DayRecord::Sent) {
        bprintf("^Ay^Ah%s was sent by an earlier run; it is not sent again.\r\n"_a, archive.c_str());
        if (std::string why = delete_day_files(base); !why.empty()) return not_deleted(archive, why);
        log_send_record("Already Sent", day);
        add_transmit_note(std::string("\r\n\r\n^Ay^Ah"_a) + archive +
                          " had been sent by an earlier run whose deletions did not finish;\r\n"
                          "it was not sent again, and the day's files are deleted now.");
        program_status = 0;
        return kRunAlreadySent;
    }
    if (record.back() == DayRecord::Sending && !resend) {
        log_send_record("Outcome Unknown", day);
        return fail_run(kRunOutcomeUnknown, "An earlier run was sending " + archive +
                                                " and its outcome is not known.\r\nAsk the service whether it arrived; "
                                                "run /M /RESEND to send it again");
    }
    for (int k = trans - 1; k >= 1 && !resend; --k) {
        if (record[static_cast<size_t>(k - 1)] == DayRecord::None) continue;
        log_send_record("Outcome Unknown", day);
        return fail_run(kRunOutcomeUnknown,
                        "DAILY.DBF begins with the " + std::to_string(k) + " checks of a day an earlier run " +
                            (record[static_cast<size_t>(k - 1)] == DayRecord::Sent ? "sent" : "was sending") +
                            "; checks stored after them: " + std::to_string(trans - k) +
                            ".\r\nAsk the service what arrived; "
                            "run /M /RESEND to send the whole file");
    }

    std::string shown;
    const std::string program = send_program(&shown);
    if (std::string why = program_problem(program, shown); !why.empty()) return fail_run(kRunNoProgram, why);

    bputs("^Ag"_a);
    const std::string copy = door_file(base + ".dbf");
    if (!plat::copy_file_atomic(daily, copy))
        return fail_run(kRunNotPacked, "Unable to copy daily.DBF to " + base + ".dbf");

    bputs("^Ab"_a);
    bprintf("\r\nProcessing %s.ZIP\r\n", filespec);
    bputs("^Ag"_a);
    // The day's archive is made under the very name the transmission
    // program is given; a case variant of it is the same file on DOS.
    if (std::string found = door_file(archive); found != archive) plat::sys().unlink(found.c_str());
    if (!zip_create_single(archive, upper(base) + ".DBF", copy, mtime_of(daily)))
        return fail_run(kRunNotPacked, archive + " Does not exist! - it could not be made, nothing sent");

    bputs("^Ab"_a);
    bprintf("\r\nADDING %s.ZIP to QUV_SENT.ZIP\r\n", filespec);
    bputs("^Ag"_a);
    std::string stored_as;
    const std::string cumulative = door_file(kCumulative);
    if (!zip_add_keeping(cumulative, upper(archive), archive, plat::wall_time(), &stored_as)) {
        // A damaged archive keeps what it holds under a name of its own; the
        // day goes into a new one and is sent all the same.
        struct stat st;
        const bool damaged = ::stat(cumulative.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !zip_readable(cumulative);
        const std::string kept = damaged ? set_aside(cumulative) : "";
        if (kept.empty() ||
            !zip_add_keeping(door_file(kCumulative), upper(archive), archive, plat::wall_time(), &stored_as))
            return fail_run(kRunNotPacked, "Unable to add " + archive + " to QUV_SENT.ZIP - nothing sent");
        char note[160];
        std::snprintf(note, sizeof note,
                      "QUV_SENT.ZIP could not be read; it is kept as %s and a new QUV_SENT.ZIP was started.",
                      kept.c_str());
        bprintf("^Ar^Ah%s\r\n"_a, note);
        add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + note);
    }
    if (stored_as != upper(archive))
        bprintf("%s is in QUV_SENT.ZIP already; this one is kept as %s\r\n", upper(archive).c_str(), stored_as.c_str());

    // Recorded on the disk before the program runs: whatever happens to the
    // door from now on, a later run knows the day may have gone out.
    time_t now1 = plat::wall_time();
    log_send_line("Start Time-----------------[%s]", timestr(&now1));
    if (!log_send_record("Sending", day, true)) {
        // The line may be there unsynced: a later run must not take it for
        // a transmission whose outcome is unknown.
        log_send_record("Send Failed", day, true);
        return fail_run(kRunNotPacked, "QUVSEND.LOG could not be written, so " + archive + " was not sent");
    }

    bputs("^Ag"_a);
    bprintf("^AbSENDING %s"_a, archive.c_str());
    bprintf("\r\n^Aw^AhCOMMAND LINE = ^Ag%s %s"_a, shown.c_str(), archive.c_str());
    // The program's output comes through the door: it starts on a line of its own.
    bputs("\r\n");
    const unsigned limit = send_limit_seconds();
    const plat::ProgramEnd end = plat::run_program_limited({program, archive}, limit);
    program_status = static_cast<int16_t>(end.started && !end.stopped && !end.signal ? end.status : -1);
    bprintf("\r\n^AgRETURNED STATUS=^Aw%d\r\n"_a, program_status);
    if (!end.started) {
        log_send_record("Send Failed", day, true);
        return fail_run(kRunNoProgram, shown + " could not be started: " + errno_text(end.start_errno));
    }
    // Stopped or killed while it ran, it may have delivered the day: the
    // outcome stays unknown, and only the sysop can say to send it again.
    if (end.stopped) {
        char why[200];
        std::snprintf(why, sizeof why, "%s was stopped after %u s", shown.c_str(), limit);
        return fail_run(kRunProgramStopped, std::string(why) + "; ask the service whether " + archive +
                                                " arrived.\r\nRun /M /RESEND to send it again");
    }
    if (end.signal) {
        return fail_run(kRunProgramFailed, shown + " ended on signal " + std::to_string(end.signal) +
                                               "; ask the service whether " + archive +
                                               " arrived.\r\nRun /M /RESEND to send it again");
    }
    if (program_status != 0) {
        log_send_record("Send Failed", day, true);
        return fail_run(kRunProgramFailed, shown + " returned status " + std::to_string(program_status));
    }

    // Sent: recorded before anything is deleted. Should the record fail,
    // the day's files still go, so the day cannot be sent again.
    if (!log_send_record("Sent", day, true))
        add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + "QUVSEND.LOG could not be written after " + archive +
                          " was sent.");
    const std::string why = delete_day_files(base);
    log_send_line("Transactions Sent----------[%d]", trans);
    now = plat::wall_time();
    log_send_line("End Time-------------------[%s]", timestr(&now));
    bputs("^Aw"_a);
    if (!why.empty()) return not_deleted(archive, why);
    return kRunSent;
}

std::string transmission_program(std::string* shown, std::string* problem) {
    const std::string program = send_program(shown);
    *problem = program_problem(program, *shown);
    return program;
}
