// mbread: the message base reader for sysops and tests.
//
//   mbread <base path without extension>           lists every message
//   mbread <base path without extension> <number>  shows one message
//
// The list gives number, date and zone, sender, recipient and subject; one
// message is shown with its text. Attribute codes (^A and a code letter) in
// the text become ANSI colours when standard output is a terminal and are
// stripped otherwise; other control bytes from the base never reach the
// terminal. Code page 437 bytes are shown as UTF-8 on a terminal.
// Exit status: 0 shown; 1 usage or the base cannot be opened; 2 no such message.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "mblib/mblib.h"
#include "platform/cp437.h"
#include "platform/dospath.h"

namespace {

bool g_ansi = false;  // standard output is a terminal: colours and UTF-8

// A byte from the base as it may be shown: printable, CP437 or a dot.
std::string safe_byte(unsigned char c) {
    if (c >= 0x80) return g_ansi ? plat::cp437_to_utf8(c) : std::string(1, static_cast<char>(c));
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

// Minutes east of Greenwich that a zone code stands for.
int zone_offset(uint16_t zone) {
    int minutes = zone & 0x0FFF;
    if (zone & (0x2000 | 0x4000)) minutes = -minutes;
    if (zone & 0x8000) minutes += 60;  // daylight saving time
    return minutes;
}

// "1994-01-03 14:05 EST" in the zone's own time; UTC when no zone is known.
std::string date_of(const msg_stamp& s) {
    const int off = s.zone ? zone_offset(s.zone) : 0;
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

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(plat::dos_path(path).c_str(), &st) == 0;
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
        std::printf("%6u  %-32s  %s  %s  %s\n", number, date_of(msg.header.written).c_str(),
                    safe(msg.from, 20).c_str(), safe(msg.to, 20).c_str(), safe(msg.subj).c_str());
        mb_freemsgmem(msg);
    }
    return 0;
}

int show_message(uint32_t number) {
    mb_message msg{};
    msg.header.number = number;
    if (number == 0 || mb_getmsgidx(msg) != 0) {
        std::fprintf(stderr, "mbread: no message %u\n", number);
        return 2;
    }
    if (int r = mb_getmsghdr(msg)) {
        std::fprintf(stderr, "mbread: header of message %u unreadable (%d)\n", number, r);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mbread <base path without extension> [number]\n");
        return 1;
    }
    char* end = nullptr;
    const unsigned long number = argc == 3 ? std::strtoul(argv[2], &end, 10) : 0;
    if (argc == 3 && (*end || number == 0 || number > 0xFFFFFFFFul)) {
        std::fprintf(stderr, "mbread: not a message number: %s\n", argv[2]);
        return 1;
    }
    if (std::strlen(argv[1]) >= sizeof mb_file) {
        std::fprintf(stderr, "mbread: base path too long\n");
        return 1;
    }
    // Opening would create a missing base; a reader must not.
    if (!exists(std::string(argv[1]) + ".SHD")) {
        std::fprintf(stderr, "mbread: %s.SHD doesn't exist\n", argv[1]);
        return 1;
    }
    g_ansi = ::isatty(STDOUT_FILENO);
    std::snprintf(mb_file, sizeof mb_file, "%s", argv[1]);
    if (int r = mb_open(10)) {
        std::fprintf(stderr, "mbread: mb_open returned %d\n", r);
        return 1;
    }
    const int result = argc == 3 ? show_message(static_cast<uint32_t>(number)) : list_base();
    mb_close();
    return result;
}
