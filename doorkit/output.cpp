// Terminal output and attribute codes.
//
// Escape sequences sent (ANSI terminals only; a plain terminal gets none):
//   "\e[0m"            back to normal (also the way to drop high intensity
//                      or blink, which ANSI cannot turn off one by one)
//   "\e[5m" "\e[1m"    blink, high intensity
//   "\e[30m".."\e[37m" foreground, "\e[40m".."\e[47m" background
//   "\e[2J" "\e[H"     clear the screen, then home the cursor: the terminals
//                      the door was written for home on a clear, VT100-style
//                      ones do not, and every screen relies on it
//   "\e[K"             clear to the end of the line
//   "\e[nC"            cursor n columns right
// Attribute changes send only what differs from curatr, one sequence each,
// to keep the bytes on a slow line few.
#include "doorkit/output.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/input.h"
#include "doorkit/nodes.h"
#include "platform/terminal.h"

namespace {

// The cursor column (0-based) as far as the output has moved it; the
// plain-terminal clear-to-end-of-line needs it.
int g_column = 0;

bool ansi() { return user_misc & 1; }

constexpr uint8_t kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Follows the attribute escapes ("\e[...m") that pass through outchar, so
// that curatr stays what the terminal shows when bytes change its colours
// without attr(): the line copy put back after a hot-key interruption holds
// the escapes attr() sent while the line was written, and a replay of them
// leaves the terminal in the line's last attribute, not in the one the line
// began with. attr() itself sends only what it then records in curatr, so
// following its escapes changes nothing. Parameters it never sends (reverse,
// underline ...) are passed over.
struct SgrFollower {
    enum { text, escape, csi, other } state = text;
    unsigned param = 0;
    uint8_t pending = 0;

    void apply(uint8_t& a) const {
        if (param == 0) a = 7;
        else if (param == 1) a |= 0x08;
        else if (param == 5) a |= 0x80;
        else if (param >= 30 && param <= 37) a = static_cast<uint8_t>((a & 0xF8) | kAnsiColour[param - 30]);
        else if (param >= 40 && param <= 47) a = static_cast<uint8_t>((a & 0x8F) | (kAnsiColour[param - 40] << 4));
    }

    void feed(unsigned char c) {
        switch (state) {
            case text:
                if (c == 27) state = escape;
                return;
            case escape:
                if (c == 27) return;  // a new escape in place of the first
                state = c == '[' ? csi : text;
                param = 0;
                pending = curatr;
                return;
            case csi:
            case other:
                if (c >= '0' && c <= '9') {
                    if (param < 1000) param = param * 10 + (c - '0');
                } else if (c == ';') {
                    apply(pending);
                    param = 0;
                } else if (c >= 0x40 && c <= 0x7E) {
                    // The final byte: only an attribute sequence made of
                    // digits and semicolons changes the attribute.
                    if (c == 'm' && state == csi && ansi()) {
                        apply(pending);
                        curatr = pending;
                    }
                    state = text;
                } else if (c >= 0x20 && c <= 0x3F) {
                    state = other;  // private or intermediate bytes
                } else {
                    state = c == 27 ? escape : text;
                }
                return;
        }
    }
};
SgrFollower g_sgr;

void emit(char ch) {
    plat::out(&ch, 1);
    g_sgr.feed(static_cast<unsigned char>(ch));
    switch (static_cast<unsigned char>(ch)) {
        case '\r':
        case '\n':
        case 12:
            g_column = 0;
            break;
        case 8:
            if (g_column > 0) --g_column;
            break;
        default:
            if (static_cast<unsigned char>(ch) >= 32 && ++g_column >= 80) g_column = 0;
    }
}

// Empties the line copy: a cleared screen has no line to put back.
void forget_line() { lbuflen = 0; }

// Set while a kit::NoPauses lives.
bool g_no_pauses = false;

void pause_before_clear() {
    if (g_no_pauses) lncntr = 0;
    if (lncntr > 1) {
        lncntr = 0;
        emit('\n');
        kit::pause();
    }
}

}  // namespace

void reset_output_state() {
    g_column = 0;
    g_sgr = SgrFollower{};
}

void outchar(char ch) {
    // A form feed clears the caller's screen: the pause for the lines on it
    // comes before the byte, or the caller would never read them.
    if (ch == 12) pause_before_clear();
    emit(ch);
    switch (static_cast<unsigned char>(ch)) {
        case '\n':
            ++lncntr;
            lbuflen = 0;
            tos = 0;
            break;
        case 12:
            lncntr = 0;
            lbuflen = 0;
            tos = 1;
            break;
        case 8:
            if (lbuflen > 0) --lbuflen;
            break;
        default:
            if (lbuflen == 0) latr = curatr;
            if (lbuflen >= sizeof lbuf) lbuflen = 0;
            lbuf[lbuflen++] = ch;
    }
    // A screen of 0 or 1 lines gets no automatic pause: with 1 it would
    // come after every byte.
    if (user_rows > 1 && lncntr == static_cast<int>(user_rows) - 1) {
        lncntr = 0;
        kit::pause();
    }
}

void bputs(const char* str) {
    for (size_t i = 0; str[i] && !aborted;) {
        if (str[i] == 1) {
            char code = str[i + 1];
            if (code == 0 || code == 'Z') return;
            ctrl_a(code);
            i += 2;
        } else {
            outchar(str[i++]);
        }
    }
}

void rputs(const char* str) {
    for (size_t i = 0; str[i]; ++i) outchar(str[i]);
}

namespace {
// Only formats checked at compile time against their values reach here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
int vformat(char (&buf)[1024], const char* fmt, va_list ap) {
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) {
        buf[0] = 0;
        return 0;
    }
    // A longer text is cut at the end of the buffer.
    return n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1;
}
#pragma GCC diagnostic pop
}  // namespace

int kit_detail::bprintf_checked(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vformat(buf, fmt, ap);
    va_end(ap);
    bputs(buf);
    return n;
}

int kit_detail::rprintf_checked(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vformat(buf, fmt, ap);
    va_end(ap);
    rputs(buf);
    return n;
}

int kit_detail::rawprintf_checked(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vformat(buf, fmt, ap);
    va_end(ap);
    plat::out(buf, static_cast<size_t>(n));
    return n;
}

void gotoxy_raw(int row, int col) { rawprintf("\x1b[%d;%dH", row, col); }

void errprintf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    const int n = vformat(buf, fmt, ap);
    va_end(ap);
    // On a terminal (the caller's, in raw mode) a line ends in CR LF, as
    // on the screen; a log file gets the text as it is.
    std::string line;
    static const bool tty = isatty(STDERR_FILENO);  // standard error stays where it was
    for (int k = 0; k < n; ++k) {
        if (buf[k] == '\n' && tty) line += '\r';
        line += buf[k];
    }
    plat::out_flush();
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

uint16_t bstrlen(const char* str) {
    uint16_t n = 0;
    for (size_t i = 0; str[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(str[i]);
        if (c == 1) {
            if (!str[i + 1]) break;
            ++i;
        } else if (c >= 32 && c <= 127) {
            ++n;
        }
    }
    return n;
}

void center(const char* str) {
    int spaces = (80 - bstrlen(str)) / 2;
    for (int i = 0; i < spaces; ++i) outchar(' ');
    bputs(str);
}

void cls() {
    if (ansi()) {
        pause_before_clear();
        rputs("\x1b[2J\x1b[H");
        forget_line();
    } else {
        outchar(12);
    }
    tos = 1;
    lncntr = 0;
}

void attr(int a_in) {
    if (!ansi() || aborted) return;
    uint8_t a = static_cast<uint8_t>(a_in);
    if (!(user_misc & 2)) {
        uint8_t fg = a & 7, bg = (a >> 4) & 7;
        if (fg) fg = 7;
        if (bg) bg = 7;
        if (fg && bg) fg = 0;
        a = static_cast<uint8_t>((a & 0x88) | (bg << 4) | fg);
    }
    if (a == curatr) return;
    if ((!(a & 0x08) && (curatr & 0x08)) || (!(a & 0x80) && (curatr & 0x80)) || a == 7) {
        bprintf("\x1b[0m");
        curatr = 7;
        if (a == 7) return;
    }
    if ((a & 0x80) && !(curatr & 0x80)) bprintf("\x1b[5m");
    if ((a & 0x08) && !(curatr & 0x08)) bprintf("\x1b[1m");
    if ((a & 7) != (curatr & 7)) bprintf("\x1b[%dm", 30 + kAnsiColour[a & 7]);
    if ((a & 0x70) != (curatr & 0x70)) bprintf("\x1b[%dm", 40 + kAnsiColour[(a >> 4) & 7]);
    curatr = a;
}

void ctrl_a(char code) {
    const unsigned char u = static_cast<unsigned char>(code);
    if (u >= 127) {
        unsigned n = u - 127u;
        if (n == 0) return;
        if (ansi()) {
            bprintf("\x1b[%uC", n);
        } else {
            for (unsigned i = 0; i < n; ++i) outchar(' ');
        }
        return;
    }
    const uint8_t cur = curatr;
    switch (std::toupper(u)) {
        case 'K':
            attr((cur & 0xF8) | 0);
            break;
        case 'B':
            attr((cur & 0xF8) | 1);
            break;
        case 'G':
            attr((cur & 0xF8) | 2);
            break;
        case 'C':
            attr((cur & 0xF8) | 3);
            break;
        case 'R':
            attr((cur & 0xF8) | 4);
            break;
        case 'M':
            attr((cur & 0xF8) | 5);
            break;
        case 'Y':
            attr((cur & 0xF8) | 6);
            break;
        case 'W':
            attr((cur & 0xF8) | 7);
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
            attr((cur & 0x8F) | (kAnsiColour[u - '0'] << 4));
            break;
        case 'H':
            attr(cur | 0x08);
            break;
        case 'I':
            attr(cur | 0x80);
            break;
        case 'N':
            attr(7);
            break;
        case '-':
            if (cur & 0xF8) attr(7);
            break;
        case '_':
            if (cur & 0xF0) attr(7);
            break;
        case 'L':
            cls();
            break;
        case 'P':
            kit::pause();
            break;
        case 'Q':
            lncntr = 0;
            break;
        case ',':
            mswait(100);
            break;
        case ';':
            mswait(500);
            break;
        case '.':
            mswait(2000);
            break;
        case '<':
            outchar(8);
            break;
        case '[':
            outchar('\r');
            break;
        case ']':
            outchar('\n');
            break;
        case '>':
            if (ansi()) {
                bprintf("\x1b[K");
            } else {
                int c = g_column + 1;
                for (int i = c; i < 80; ++i) outchar(' ');
                for (int i = c; i < 80; ++i) outchar(8);
            }
            break;
        case 'A':
            outchar(1);
            break;
        case 'S':
            nodesync();
            break;
        default:
            break;
    }
}

kit::NoPauses::NoPauses() : was_(g_no_pauses) { g_no_pauses = true; }
kit::NoPauses::~NoPauses() { g_no_pauses = was_; }

void kit::pause() {
    const uint8_t saved = curatr;
    lncntr = 0;
    if (g_no_pauses) return;
    bputs("^A_^Ar^Ah[Hit a key] "_a);
    getkey(0);
    for (int i = 0; i < 12; ++i) rputs("\b \b");
    attr(saved);
}

void mnemonics(const char* str) {
    attr(mnelow);
    for (size_t i = 0; str[i]; ++i) {
        if (str[i] == '~' && str[i + 1]) {
            ++i;
            if (!ansi()) outchar('(');
            attr(mnehigh);
            outchar(str[i]);
            attr(mnelow);
            if (!ansi()) outchar(')');
        } else {
            outchar(str[i]);
        }
    }
    attr(7);
}
