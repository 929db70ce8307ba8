// ckorval-mb: the sysop's tool for message bases.
//
//   ckorval-mb create [--direct] <base>   makes a new, empty base
//   ckorval-mb list <base>                one line per message
//   ckorval-mb read <base> <number>       one message with its text
//   ckorval-mb check <base>               checks the files against each other
//                                         (notes: what readers accept, such as
//                                         space a stopped post left marked)
//
// <base> is the path of the base with or without its .shd extension
// (/srv/bbs/data/mail or /srv/bbs/data/mail.shd for mail.shd ...); the
// messages name the files as the folder spells them.
// The list gives number, date and zone, sender, recipient and subject.
// Attribute codes (^A and a code letter) in a text become ANSI colours when
// standard output is a terminal and are stripped otherwise; other control
// bytes from the base never reach the terminal. Code page 437 bytes are
// shown as UTF-8 when the locale's character set is UTF-8 (--utf8 and --raw
// override), as raw bytes otherwise.
//
// Built a second time as `mbread` for the build tree only: there
// "mbread <base>" lists and "mbread <base> <number>" reads.
//
// Exit status: 0 done (check: consistent); 1 usage, the base cannot be
// opened or created, or check found inconsistencies; 2 no such message.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "mblib/mbcheck.h"
#include "mblib/mblib.h"
#include "platform/cp437.h"
#include "platform/dospath.h"

#ifndef CKORVAL_MB_NAME
#define CKORVAL_MB_NAME "ckorval-mb"
#endif

namespace {

const char* const kName = CKORVAL_MB_NAME;
bool g_ansi = false;  // standard output is a terminal: colours
bool g_utf8 = false;  // code page 437 shown as UTF-8

// A byte from the base as it may be shown: printable, CP437 or a dot.
std::string safe_byte(unsigned char c) {
    if (c >= 0x80) return g_utf8 ? plat::cp437_to_utf8(c) : std::string(1, static_cast<char>(c));
    if (c >= 0x20 && c != 0x7f) return std::string(1, static_cast<char>(c));
    return ".";
}

std::string safe(const char* s, size_t width = 0) {
    std::string out;
    size_t n = 0;
    for (; s && *s && (width == 0 || n < width); ++s, ++n) out += safe_byte(static_cast<unsigned char>(*s));
    for (; n < width; ++n) out += ' ';
    return out;
}

struct ZoneName {
    uint16_t code;
    const char* name;
};
constexpr ZoneName kZones[] = {
    {0xC12C, "EDT"}, {0x40F0, "AST"}, {0x412C, "EST"}, {0x4168, "CST"}, {0x41A4, "MST"}, {0x41E0, "PST"},
    {0x421C, "YST"}, {0x4258, "HST"}, {0x4294, "BST"}, {0xC0F0, "ADT"}, {0xC168, "CDT"}, {0xC1A4, "MDT"},
    {0xC1E0, "PDT"}, {0xC21C, "YDT"}, {0xC258, "HDT"}, {0xC294, "BDT"}, {0x2294, "MID"}, {0x21E0, "VAN"},
    {0x21A4, "EDM"}, {0x2168, "WIN"}, {0x212C, "BOG"}, {0x20F0, "CAR"}, {0x20B4, "RIO"}, {0x2078, "FER"},
    {0x203C, "AZO"}, {0x1000, "LON"}, {0x103C, "BER"}, {0x1078, "ATH"}, {0x10B4, "MOS"}, {0x10F0, "DUB"},
    {0x110E, "KAB"}, {0x112C, "KAR"}, {0x114A, "BOM"}, {0x1159, "KAT"}, {0x1168, "DHA"}, {0x11A4, "BAN"},
    {0x11E0, "HON"}, {0x121C, "TOK"}, {0x1258, "SYD"}, {0x1294, "NOU"}, {0x12D0, "WEL"},
};

// "1994-01-03 14:05 EST" in the zone's own time; UTC when no zone is known.
std::string date_of(const msg_stamp& s) {
    const int off = s.zone ? zone_minutes_east(s.zone) : 0;
    const time_t t = static_cast<time_t>(s.time) + off * 60;
    tm parts{};
    gmtime_r(&t, &parts);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &parts);
    std::string out = buf;
    const char* name = nullptr;
    for (const ZoneName& z : kZones)
        if (z.code == s.zone) name = z.name;
    if (s.zone == 0) {
        out += " UTC";
    } else {
        char zone[32];
        std::snprintf(zone, sizeof zone, " %s (UTC%c%02d:%02d)", name ? name : "zone", off < 0 ? '-' : '+',
                      std::abs(off) / 60, std::abs(off) % 60);
        out += zone;
    }
    return out;
}

// The SGR sequence for a PC attribute byte, from a clean state.
std::string sgr(uint8_t a) {
    static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string s = "\x1b[0";
    if (a & 0x08) s += ";1";
    if (a & 0x80) s += ";5";
    s += ";" + std::to_string(30 + ansi[a & 7]) + ";" + std::to_string(40 + ansi[(a >> 4) & 7]) + "m";
    return s;
}

// The text with its attribute codes carried out (terminal) or dropped.
std::string render(const std::string& text) {
    static const char fg[] = "kbgcrmyw";  // colour numbers 0 to 7
    static const int bg[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::string out;
    uint8_t cur = 7;
    auto set = [&](uint8_t a) {
        if (g_ansi && a != cur) out += sgr(a);
        cur = a;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != 1) {
            if (c == '\r' || c == '\n' || c == '\t' || c == '\b') out += static_cast<char>(c);
            else out += safe_byte(c);
            continue;
        }
        if (++i == text.size()) break;
        const unsigned char code = static_cast<unsigned char>(text[i]);
        if (code == 'Z') break;  // end of text
        const unsigned char lc = static_cast<unsigned char>(std::tolower(code));
        if (const char* f = lc ? std::strchr(fg, lc) : nullptr) set(static_cast<uint8_t>((cur & 0xF8) | (f - fg)));
        else if (code >= '0' && code <= '7') set(static_cast<uint8_t>((cur & 0x8F) | (bg[code - '0'] << 4)));
        else if (lc == 'h') set(cur | 0x08);
        else if (lc == 'i') set(cur | 0x80);
        else if (lc == 'n') set(7);
        else if (code == '-' && (cur & 0xF8)) set(7);
        else if (code == '_' && (cur & 0xF0)) set(7);
        else if (code == '[') out += '\r';
        else if (code == ']') out += '\n';
        else if (code == '<') out += '\b';
        else if (code == '>' && g_ansi) out += "\x1b[K";
        else if (code >= 127) out += std::string(code - 127, ' ');
        // Clear screen, pause, waits and node checks mean nothing here.
    }
    if (g_ansi && cur != 7) out += "\x1b[0m";
    return out;
}

int list_base() {
    std::printf("%6s  %-32s  %-20s  %-20s  %s\n", "Number", "Date", "From", "To", "Subject");
    for (uint32_t pos = 0;; ++pos) {
        mb_message msg{};
        msg.index_pos = pos;
        if (mb_getmsgidx(msg) != 0) break;
        const uint32_t number = msg.index.number;
        const int r = mb_getmsghdr(msg);
        if (r != 0) {
            std::printf("%6u  (header unreadable: %d)\n", number, r);
            continue;
        }
        std::printf("%6u  %-32s  %s  %s  %s\n", number, date_of(msg.header.written).c_str(), safe(msg.from, 20).c_str(),
                    safe(msg.to, 20).c_str(), safe(msg.subj).c_str());
        mb_freemsgmem(msg);
    }
    return 0;
}

int show_message(uint32_t number) {
    mb_message msg{};
    msg.header.number = number;
    if (number == 0 || mb_getmsgidx(msg) != 0) {
        std::fprintf(stderr, "%s: no message %u\n", kName, number);
        return 2;
    }
    if (int r = mb_getmsghdr(msg)) {
        std::fprintf(stderr, "%s: header of message %u unreadable (%d)\n", kName, number, r);
        return 2;
    }
    std::string text;
    const int r = mb_getmsgtxt(msg, text);
    std::printf("Number : %u\n", msg.header.number);
    std::printf("Date   : %s\n", date_of(msg.header.written).c_str());
    std::printf("From   : %s\n", safe(msg.from).c_str());
    std::printf("To     : %s\n", safe(msg.to).c_str());
    std::printf("Subject: %s\n\n", safe(msg.subj).c_str());
    std::fputs(render(text).c_str(), stdout);
    if (!text.empty() && text.back() != '\n') std::fputc('\n', stdout);
    if (r != 0) std::printf("(text unreadable)\n");
    mb_freemsgmem(msg);
    return 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(plat::dos_path(path).c_str(), &st) == 0;
}

// How the names in a folder are spelled: all lower case, all upper case,
// or neither (mixed, or no names with letters).
enum class Spelling { Given, Lower, Upper };

Spelling spelling_of(const std::string& dir) {
    DIR* d = ::opendir(plat::dos_path(dir.empty() ? "." : dir).c_str());
    if (!d) return Spelling::Given;
    bool lower = false, upper = false;
    while (dirent* e = ::readdir(d)) {
        for (const char* c = e->d_name; *c; ++c) {
            if (std::islower(static_cast<unsigned char>(*c))) lower = true;
            if (std::isupper(static_cast<unsigned char>(*c))) upper = true;
        }
    }
    ::closedir(d);
    if (lower && !upper) return Spelling::Lower;
    if (upper && !lower) return Spelling::Upper;
    return Spelling::Given;
}

std::string spelled(std::string s, Spelling how) {
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (how == Spelling::Lower) c = static_cast<char>(std::tolower(u));
        if (how == Spelling::Upper) c = static_cast<char>(std::toupper(u));
    }
    return s;
}

constexpr const char* kBaseFiles[] = {".SHD", ".SDT", ".SID", ".SDA", ".SHA", ".SCH"};

// Makes a new, empty base. Its files are spelled as the folder's other
// names are (all lower or all upper case), so that the host and the door
// find the same files; an existing base is never emptied.
int create_base(const std::string& base, bool direct) {
    for (const char* ext : kBaseFiles) {
        if (exists(base + ext)) {
            std::fprintf(stderr, "%s: %s already exists; nothing changed\n", kName, plat::dos_path(base + ext).c_str());
            return 1;
        }
    }
    const size_t slash = base.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    const Spelling how = spelling_of(dir);
    const std::string name = dir + spelled(base.substr(dir.size()), how);
    const std::string real = plat::dos_path(name);
    // The library creates a missing file in the spelling it is given; the
    // files made here first carry the folder's spelling instead.
    std::vector<const char*> exts = {".SHD", ".SDT", ".SID"};
    if (!direct) exts.insert(exts.end(), {".SDA", ".SHA"});
    auto make = [&](const char* ext) {
        const std::string path = real + spelled(ext, how == Spelling::Given ? Spelling::Upper : how);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            std::fprintf(stderr, "%s: cannot create %s: %s\n", kName, path.c_str(), std::strerror(errno));
            return false;
        }
        ::close(fd);
        return true;
    };
    for (const char* ext : {".SHD", ".SDT", ".SID"})
        if (!make(ext)) return 1;
    std::snprintf(mb_file, sizeof mb_file, "%s", real.c_str());
    int r = mb_open(10);
    if (r == 0) {
        r = mb_create(0, 0, 0, direct ? mb::kDirectMode : 0, 10);
        mb_close();
    }
    if (r != 0) {
        std::fprintf(stderr, "%s: creating %s failed (%d)\n", kName, real.c_str(), r);
        return 1;
    }
    // Creation removes the allocation files; empty ones in the folder's
    // spelling mean the same (nothing allocated) and keep later posts from
    // adding names in another case.
    for (const char* ext : {".SDA", ".SHA"})
        if (!direct && !make(ext)) return 1;
    std::printf("%s: created, %s mode\n", real.c_str(), direct ? "direct" : "reuse");
    return 0;
}

int check_base(const std::string& base) {
    std::vector<std::string> notes;
    const std::vector<std::string> faults = mb_check(plat::dos_path(base), &notes);
    for (const std::string& n : notes) std::printf("note: %s\n", n.c_str());
    for (const std::string& f : faults) std::printf("%s\n", f.c_str());
    if (faults.empty()) {
        std::printf("%s: consistent\n", base.c_str());
        return 0;
    }
    std::printf("%s: inconsistent\n", base.c_str());
    return 1;
}

// The usage text: on standard output when asked for, else on the error
// stream with status 1.
int usage(bool asked = false) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: %s [--utf8 | --raw] <command> <base>\n"
                 "  create [--direct] <base>  make a new, empty base (reuse mode unless --direct)\n"
                 "  list <base>               number, date, sender, recipient, subject of each message\n"
                 "  read <base> <number>      one message with its text\n"
                 "  check <base>              check the base's files against each other\n"
                 "<base> is the path of the base, with or without .shd. --utf8 shows code page 437 as UTF-8,\n"
                 "--raw as bytes; the default follows the locale.\n",
                 kName);
    return asked ? 0 : 1;
}

// Opens the base for list and read. Opening would create a missing base;
// a reader must not. shd is the header file's name as the sysop gave it.
bool open_base(const std::string& base, const std::string& shd) {
    if (!exists(base + ".SHD")) {
        std::fprintf(stderr, "%s: %s doesn't exist\n", kName, shd.c_str());
        return false;
    }
    std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
    if (int r = mb_open(10)) {
        std::fprintf(stderr, "%s: mb_open returned %d\n", kName, r);
        return false;
    }
    return true;
}

bool locale_is_utf8() {
    if (!std::setlocale(LC_CTYPE, "")) return false;
    const char* set = nl_langinfo(CODESET);
    return set && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
}

}  // namespace

int main(int argc, char** argv) {
    g_ansi = ::isatty(STDOUT_FILENO);
    g_utf8 = locale_is_utf8();
    bool direct = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--utf8") g_utf8 = true;
        else if (a == "--raw") g_utf8 = false;
        else if (a == "--direct") direct = true;
        else if (a == "--help" || a == "-h") return usage(true);
        else if (a.rfind("--", 0) == 0) return usage();
        else args.push_back(a);
    }
#ifdef CKORVAL_MB_READER_ALIAS
    // The build tree's reader: "<base>" lists, "<base> <number>" reads.
    if (!args.empty()) args.insert(args.begin(), args.size() == 1 ? "list" : "read");
#endif
    if (args.size() < 2) return usage();
    const std::string& cmd = args[0];
    // The base as given, without its .shd extension in any case.
    std::string base = args[1];
    const bool has_ext = base.size() > 4 && !strcasecmp(base.c_str() + base.size() - 4, ".shd");
    const std::string shd = has_ext ? base : base + ".SHD";
    if (has_ext) base.resize(base.size() - 4);
    const size_t want = cmd == "read" ? 3 : 2;
    if ((cmd != "create" && cmd != "list" && cmd != "read" && cmd != "check") || args.size() != want ||
        (direct && cmd != "create"))
        return usage();
    if (base.size() + 4 >= sizeof mb_file) {
        std::fprintf(stderr, "%s: base path too long\n", kName);
        return 1;
    }
    if (cmd == "create") return create_base(base, direct);
    if (cmd == "check") return check_base(base);

    unsigned long number = 0;
    if (cmd == "read") {
        char* end = nullptr;
        errno = 0;
        number = std::strtoul(args[2].c_str(), &end, 10);
        if (*end || errno || number == 0 || number > 0xFFFFFFFFul ||
            !std::isdigit(static_cast<unsigned char>(args[2][0]))) {
            std::fprintf(stderr, "%s: not a message number: %s\n", kName, args[2].c_str());
            return 1;
        }
    }
    if (!open_base(base, shd)) return 1;
    const int result = cmd == "read" ? show_message(static_cast<uint32_t>(number)) : list_base();
    mb_close();
    return result;
}
