// The transmission run (/M): the day's file DAILY.DBF is copied under a name
// made of the date, the count and the merchant ID, packed into the day's
// archive, added to the cumulative archive QUV_SENT.ZIP, and handed to the
// service's transmission program. QUVSEND.LOG records the start, the count
// and the end of every transmission.
//
// Nothing goes through a command interpreter: the copy, the archives, the
// deletions and the log lines are made directly (command still receives the
// command line each step stands for), and the transmission program is run
// with an argument vector.
#include "ckorval/transmit.h"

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

namespace {

constexpr const char* kCumulative = "QUV_SENT.ZIP";
constexpr const char* kSendLog = "QUVSEND.LOG";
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

template <size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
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

std::string g_notes;

constexpr unsigned kDefaultSendLimit = 900;

// Shows the program's error line and ends the run with code 0: nothing is
// sent, logged or deleted, and no report is mailed.
[[noreturn, gnu::format(printf, 1, 2)]] void stop_run(const char* fmt, ...) {
    char text[200];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    bprintf("^Ar^Ah^AiError ^An^Ar^Ah%s"_a, text);
    plat::exit_program(0);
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
        if (::link(path.c_str(), (dir + name).c_str()) == 0) {
            ::unlink(path.c_str());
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

const std::string& transmit_notes() { return g_notes; }
void add_transmit_note(const std::string& line) { g_notes += line; }
void clear_transmit_notes() { g_notes.clear(); }

std::string set_aside_name(int n) {
    char ext[16];
    if (n == 0) std::snprintf(ext, sizeof ext, "BAD");
    else if (n < 10) std::snprintf(ext, sizeof ext, "BA%d", n);
    else if (n < 100) std::snprintf(ext, sizeof ext, "B%d", n);
    else return "";
    return std::string("QUV_SENT.") + ext;
}

void append_send_log(const std::string& text) {
    const std::string line = text + " \r\n";
    int fd = nopen(kSendLog, O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND | O_KIT_NOLINK);
    if (fd < 0) return;
    plat::write_all(fd, line.data(), line.size());
    ::close(fd);
}

void log_send_line(const char* fmt, ...) {
    char text[80];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::snprintf(command, sizeof command, "echo %s >> %s", text, kSendLog);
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

int16_t send_to_quv() {
    clear_transmit_notes();
    bprintf("\r\n^Aw^AhTotal Transactions to process = ^Ay%d^Ag\r\n"_a, trans);
    const bool merchant_ok = build_filespec();

    std::snprintf(command, sizeof command, "daily.DBF");
    if (!fexist(command)) stop_run("%s Does not exist!", command);
    // The merchant ID comes from the file and becomes part of file names.
    if (!merchant_ok) stop_run("The Merchant ID must be letters and digits - nothing sent\r\n");
    const std::string daily = door_file("daily.DBF");
    const std::string base = filespec;

    bputs("^Ag"_a);
    std::snprintf(command, sizeof command, "copy daily.dbf %s.dbf", filespec);
    const std::string copy = door_file(base + ".dbf");
    if (!plat::copy_file_atomic(daily, copy)) stop_run("Unable to copy daily.DBF to %s.dbf\r\n", filespec);

    std::snprintf(command, sizeof command, "PKZIP %s.zip %s.dbf", filespec, filespec);
    bputs("^Ab"_a);
    bprintf("\r\nProcessing %s.ZIP\r\n", filespec);
    bputs("^Ag"_a);
    // The day's archive is made under the very name the transmission
    // program is given; a case variant of it is the same file on DOS.
    const std::string archive = base + ".ZIP";
    if (std::string found = door_file(archive); found != archive) ::unlink(found.c_str());
    if (!zip_create_single(archive, upper(base) + ".DBF", copy, mtime_of(daily))) {
        std::snprintf(command, sizeof command, "%s.ZIP", filespec);
        stop_run("%s Does not exist!", command);
    }

    bputs("^Ab"_a);
    bprintf("\r\nADDING %s.ZIP to QUV_SENT.ZIP\r\n", filespec);
    std::snprintf(command, sizeof command, "PKZIP %s %s.ZIP", kCumulative, filespec);
    bputs("^Ag"_a);
    std::string stored_as;
    const std::string cumulative = door_file(kCumulative);
    if (!zip_add_keeping(cumulative, upper(archive), archive, plat::wall_time(), &stored_as)) {
        // A damaged archive keeps what it holds under a name of its own; the
        // day goes into a new one and is sent all the same.
        struct stat st;
        const bool damaged = ::stat(cumulative.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !zip_readable(cumulative);
        const std::string kept = damaged ? set_aside(cumulative) : "";
        if (kept.empty() || !zip_add_keeping(door_file(kCumulative), upper(archive), archive, plat::wall_time(), &stored_as))
            stop_run("Unable to add %s.ZIP to QUV_SENT.ZIP - nothing sent\r\n", filespec);
        char note[160];
        std::snprintf(note, sizeof note, "QUV_SENT.ZIP could not be read; it is kept as %s and a new QUV_SENT.ZIP was started.",
                      kept.c_str());
        bprintf("^Ar^Ah%s\r\n"_a, note);
        add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + note);
    }
    if (stored_as != upper(archive))
        bprintf("%s is in QUV_SENT.ZIP already; this one is kept as %s\r\n", upper(archive).c_str(),
                stored_as.c_str());

    std::snprintf(command, sizeof command, "%s.ZIP", filespec);
    if (!fexist(command)) stop_run("%s Does not exist!", command);

    time_t now1 = plat::wall_time();
    log_send_line("Start Time-----------------[%s]", timestr(&now1));

    bputs("^Ag"_a);
    std::string shown;
    const std::string program = send_program(&shown);
    bprintf("^AbSENDING %s"_a, archive.c_str());
    bprintf("\r\n^Aw^AhCOMMAND LINE = ^Ag%s %s"_a, shown.c_str(), archive.c_str());
    mswait(5000);
    // The program writes to the same screen: it starts on a line of its own.
    bputs("\r\n");
    const unsigned limit = send_limit_seconds();
    bool stopped = false;
    error = static_cast<int16_t>(plat::run_program_limited({program, archive}, limit, &stopped));
    if (stopped) {
        char note[200];
        std::snprintf(note, sizeof note, "%s ran past its time limit of %u seconds and was stopped.", shown.c_str(),
                      limit);
        bprintf("\r\n^Ar^Ah%s"_a, note);
        add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + note);
    }
    bprintf("\r\n^AgRETURNED STATUS=^Aw%d\r\n"_a, error);
    if (error != 0) return error;

    for (const char* ext : {"DBF", "ZIP"}) {
        std::snprintf(command, sizeof command, "DEL %s.%s", filespec, ext);
        bprintf("^Ag%s\r\n"_a, command);
        ::unlink(door_file(base + "." + ext).c_str());
    }
    log_send_line("Transactions Sent----------[%d]", trans);
    now = plat::wall_time();
    log_send_line("End Time-------------------[%s]", timestr(&now));
    bputs("^Aw"_a);
    return 0;
}

std::string transmission_program(std::string* shown) { return send_program(shown); }
