// The host's drop file XTRN.DAT and the start of every session.
#include "doorkit/dropfile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/sessionend.h"
#include "doorkit/strutil.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/safefile.h"
#include "platform/share.h"
#include "platform/sysio.h"
#include "platform/terminal.h"

namespace {

// One drop-file line: at most 80 characters, the newline included. A longer
// line (which no host writes) is cut, and its rest does not become a line.
// The file is read as a text file: a CR LF ending arrives as the newline
// alone, whichever way the host ends its lines.
struct LineReader {
    FILE* f;
    bool eof = false;
    int lines = 0;  // lines read so far
    // False when the file has ended: the line counts as missing.
    bool next(char (&line)[81]) {
        line[0] = 0;
        if (eof) return false;
        size_t n = 0;
        int c;
        while ((c = std::fgetc(f)) != EOF) {
            if (c == '\r') {
                const int after = std::fgetc(f);
                if (after == '\n') c = '\n';
                else if (after != EOF) std::ungetc(after, f);
            }
            if (n < 80) line[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        line[n] = 0;
        if (c == EOF && n == 0) {
            eof = true;
            return false;
        }
        if (c == EOF) eof = true;
        ++lines;
        return true;
    }
};

// Copies the first n characters of the line (the newline kept if within).
void take(char* dest, size_t cap, const char* line, size_t n) {
    if (n > cap - 1) n = cap - 1;
    n = strnlen(line, n);
    std::memcpy(dest, line, n);
    dest[n] = 0;
}

void take_trimmed(char* dest, size_t cap, const char* line, size_t n) {
    take(dest, cap, line, n);
    truncsp(dest);
}

// Trimmed first, then cut (birth date, real name).
void take_trim_first(char* dest, size_t cap, const char* line, size_t n) {
    char tmp[81];
    std::strcpy(tmp, line);
    truncsp(tmp);
    take(dest, cap, tmp, n);
}

long number(const char* line) { return std::strtol(line, nullptr, 10); }

// A control or data directory: relative to the node directory when it
// begins with ".", else its first 40 characters.
void take_dir(char (&dest)[128], const char* line) {
    if (line[0] == '.') {
        std::string s = std::string(node_dir) + line;
        take(dest, sizeof dest, s.c_str(), s.size());
    } else {
        take(dest, sizeof dest, line, 40);
    }
    truncsp(dest);
}

// The lines a host must write, by the field each holds: a file that ends
// before line 31 is incomplete.
constexpr int kRequiredLines = 31;
constexpr const char* kLineNames[kRequiredLines] = {
    "user name",
    "board name",
    "sysop name",
    "guru name",
    "control directory",
    "data directory",
    "number of nodes",
    "node number",
    "time left in seconds",
    "terminal (Y, M or N)",
    "screen lines",
    "credits",
    "security level",
    "unused",
    "birth date",
    "sex",
    "user number",
    "telephone",
    "COM port",
    "COM interrupt",
    "COM base address",
    "COM rate",
    "modem flag",
    "modem flag",
    "modem init string",
    "modem special init string",
    "modem terminal init string",
    "modem dial string",
    "modem off-hook string",
    "modem answer string",
    "modem status address",
};

// A directory line of the drop file, for the detail of a file not found there.
std::string dir_line_detail(int line, const char* what, const char* dir) {
    if (!dir[0]) return "  XTRN.DAT line " + std::to_string(line) + ", the " + what + ", is empty.\n";
    return "  It is looked for in the " + std::string(what) + " of XTRN.DAT line " + std::to_string(line) + ": " +
           plat::shown_path(dir) + "\n";
}

// The drop file's lines, each into its global, in the order the host writes
// them. A missing number line gives 0; any other missing line leaves its
// global as it was (empty, and the multitasker kind at its default).
class DropFileParser {
public:
    explicit DropFileParser(FILE* f) : in_{f} {}

    // Reads the whole file; returns how many lines it had.
    int parse() {
        board_and_caller();
        modem_and_line();
        external_programs();
        caller_details();
        return in_.lines;
    }

private:
    LineReader in_;
    char line_[81]{};

    bool next() { return in_.next(line_); }
    void text(char* dest, size_t cap, size_t n) {
        if (next()) take_trimmed(dest, cap, line_, n);
    }
    long num() { return next() ? number(line_) : 0; }
    // A hexadecimal line, trimmed first; a missing line leaves dest as it is.
    template <typename T>
    void hex(T& dest) {
        if (!next()) return;
        truncsp(line_);
        dest = static_cast<T>(ahtoul(line_));
    }
    // A flag set, untrimmed.
    void flags(char* dest) {
        if (next()) take(dest, 27, line_, 26);
    }
    // Lines read for their place only: what they hold serves nothing here.
    void skip(int lines) {
        for (int i = 0; i < lines; ++i) next();
    }

    // Lines 1 to 18.
    void board_and_caller() {
        text(user_name, sizeof user_name, 25);
        text(sys_name, sizeof sys_name, 40);
        text(sys_op, sizeof sys_op, 40);
        text(sys_guru, sizeof sys_guru, 40);
        if (next()) take_dir(ctrl_dir, line_);
        if (next()) take_dir(data_dir, line_);
        sys_nodes = static_cast<uint8_t>(num());
        node_num = static_cast<uint8_t>(num());
        timeleft = static_cast<uint16_t>(num());
        if (next()) user_misc = line_[0] == 'Y' ? 3 : line_[0] == 'M' ? 1 : 0;
        user_rows = static_cast<uint8_t>(num());
        user_cdt = static_cast<uint32_t>(num());
        user_level = static_cast<uint8_t>(num());
        next();  // line 14 is not used
        if (next()) take_trim_first(user_birth, sizeof user_birth, line_, 8);
        if (next()) user_sex = line_[0];
        user_number = static_cast<uint16_t>(num());
        if (next()) take(user_phone, sizeof user_phone, line_, 12);
    }

    // Lines 19 to 31, the modem and the line: the port, its interrupt and
    // address, the rate, the modem's flags and command strings and the
    // status address. The caller's connection here is the terminal itself
    // (platform/terminal.h), so none of them is kept.
    void modem_and_line() { skip(13); }

    // Line 32, the count N, and the N names after it, each in its own heap
    // block. A failed allocation ends the session with its message.
    void external_programs() {
        total_xtrns = static_cast<uint16_t>(num());
        if (!total_xtrns) return;
        xtrn = static_cast<char**>(std::calloc(total_xtrns, sizeof(char*)));
        if (!xtrn) {
            rawprintf("Allocation error 1: %u\r\n", 4u * total_xtrns);
            kit::end_session(kit::EndCause::HostFilesUnusable);
        }
        for (uint16_t i = 0; i < total_xtrns; ++i) {
            if (!next()) line_[0] = 0;
            truncsp(line_);
            size_t len = std::strlen(line_) + 1;
            xtrn[i] = static_cast<char*>(std::malloc(len));
            if (!xtrn[i]) {
                rawprintf("Allocation error 2 (%u): %u\r\n", static_cast<unsigned>(i), static_cast<unsigned>(len));
                kit::end_session(kit::EndCause::HostFilesUnusable);
            }
            std::memcpy(xtrn[i], line_, len);
        }
    }

    // Lines 33+N to 44+N.
    void caller_details() {
        flags(user_flags1);
        flags(user_flags2);
        flags(user_exempt);
        flags(user_rest);
        hex(user_expire);
        text(user_address, sizeof user_address, 30);
        text(user_location, sizeof user_location, 30);
        text(user_zipcode, sizeof user_zipcode, 10);
        flags(user_flags3);
        flags(user_flags4);
        next();  // the multitasker kind for giving time away: every wait here sleeps in poll()
        if (next()) take_trim_first(user_realname, sizeof user_realname, line_, 25);
    }
};

using Stream = std::unique_ptr<FILE, int (*)(FILE*)>;

// A host file as a stream, opened only when it is a regular file and never
// blocking (a FIFO in its place would hold the door before its limits run).
Stream open_host_file(const std::string& path) {
    int fd = plat::open_regular(path, O_RDONLY);
    FILE* fp = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (fd >= 0 && !fp) ::close(fd);
    return Stream(fp, std::fclose);
}

}  // namespace

DropFileRead read_drop_file_quietly() {
    DropFileRead r;
    Stream f = open_host_file(plat::dos_path(std::string(node_dir) + "XTRN.DAT"));
    if (!f) return r;
    r.opened = true;
    r.lines = DropFileParser(f.get()).parse();
    for (int n = r.lines; n < kRequiredLines; ++n)
        r.missing.push_back("line " + std::to_string(n + 1) + ", " + kLineNames[n]);
    return r;
}

int name_dat_name_length() {
    const std::string names = std::string(data_dir) + "USER\\NAME.DAT";
    int fd = nopen(names.c_str(), O_KIT_READ);
    if (fd < 0) return -1;
    char probe[30] = {};
    const ssize_t got = ::read(fd, probe, 26);
    ::close(fd);
    if (got < 0) return -1;  // a folder in its place
    return probe[25] == '\r' ? 25 : 30;
}

namespace {

// Opens and reads XTRN.DAT into the session globals. A file that cannot be
// opened ends the session; false (with the missing lines named) when it
// ends before line 31.
bool read_drop_file() {
    const std::string path = std::string(node_dir) + "XTRN.DAT";
    const DropFileRead r = read_drop_file_quietly();
    if (!r.opened) {
        rawprintf("Can't open %s\n", plat::shown_path(path).c_str());
        rawprintf(
            "  The host writes the drop file XTRN.DAT, at least %d lines, into the node directory\n"
            "  that SBBSNODE names (%s).\n",
            kRequiredLines, node_dir);
        kit::end_session(kit::EndCause::HostFilesUnusable);
    }
    if (r.missing.empty()) return true;
    rawprintf("%s ends after line %d: lines 1 to %d must be present.\n", plat::shown_path(path).c_str(), r.lines,
              kRequiredLines);
    for (const std::string& m : r.missing) rawprintf("  missing: %s\n", m.c_str());
    return false;
}

// The host leaves INTRSBBS.DAT to hand over a new modem status address
// once: it is taken (read and deleted), and, as the drop file's own status
// address, not kept. False when it is there but unreadable.
bool take_status_address() {
    const std::string intr = plat::dos_path(std::string(node_dir) + "INTRSBBS.DAT");
    struct stat st;
    if (::stat(intr.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    Stream g = open_host_file(intr);
    if (!g) {
        rawprintf("Can't open %s\n", plat::shown_path(std::string(node_dir) + "INTRSBBS.DAT").c_str());
        rawprintf(
            "  The host leaves INTRSBBS.DAT, one line with the modem status address, for the\n"
            "  door to read and delete: it must be readable and in a writable folder.\n");
        return false;
    }
    g.reset();
    plat::sys().unlink(intr.c_str());
    return true;
}

// The session's start values for the clock, the screen and the input; the
// values themselves are the kit's defaults, written once in DoorVars.
void start_session() {
    constexpr kit::DoorVars fresh{};
    starttime = plat::wall_time();
    wordwrap[0] = 0;
    attr(7);
    mnehigh = fresh.screen.mnehigh;
    mnelow = fresh.screen.mnelow;
    sec_warn = fresh.input.sec_warn;
    sec_timeout = fresh.input.sec_timeout;
    lncntr = fresh.screen.lncntr;
    tos = fresh.screen.tos;
    lastnodemsg = fresh.input.lastnodemsg;
    aborted = 0;
}

// NODE.DAB, kept open in nodefile for the session. False when it cannot be.
bool open_node_file() {
    const std::string nodedab = std::string(ctrl_dir) + "NODE.DAB";
    nodefile = plat::share_open(plat::dos_path(nodedab), O_RDWR, plat::Share::DenyNone);
    if (nodefile >= 0) return true;
    bprintf("\r\n\aError opening %s\r\n", plat::shown_path(nodedab).c_str());
    bprintf("  NODE.DAB holds the host's node records, 15 bytes a node, read and written.\n");
    bputs(dir_line_detail(5, "control directory", ctrl_dir).c_str());
    return false;
}

// The name length of USER\NAME.DAT. A file that cannot be opened ends the
// program.
void probe_name_len() {
    const int len = name_dat_name_length();
    if (len < 0) {
        const std::string names = std::string(data_dir) + "USER\\NAME.DAT";
        bprintf("\r\n\aError opening %s\r\n", plat::shown_path(names).c_str());
        bprintf("  USER/NAME.DAT holds the host's user names, one record a user, read only.\n");
        bputs(dir_line_detail(6, "data directory", data_dir).c_str());
        kit::end_session(kit::EndCause::HostFilesUnusable);
    }
    name_len = static_cast<uint8_t>(len);
}

}  // namespace

void cbreakh() { aborted = 1; }

void initdata() {
    plat::set_break_handler(cbreakh);
    // What the host's files lacked is all reported in one run, so the sysop
    // mends every piece at once; only then does the program end.
    bool complete = read_drop_file();
    complete = take_status_address() && complete;
    start_session();
    complete = open_node_file() && complete;
    probe_name_len();
    if (!complete) kit::end_session(kit::EndCause::HostFilesUnusable);
}
