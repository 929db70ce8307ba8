// Keyboard input and the session limits.
//
// Keys come first from the ring of pushed-back keys, then from the caller's
// connection (platform/terminal.h), where the terminal's key sequences are
// read whole (doorkit/keyseq.h) and DEL, which terminals send for
// Backspace, becomes Backspace. getkey sleeps in poll() until the next
// thing that can happen: a key, a signal, or the next limit (the
// inactivity warning and end, the caller's time left), so a waiting door
// uses no processor time and a typed key is echoed at once, inside the
// line editor as elsewhere.
#include "doorkit/input.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/keys.h"
#include "doorkit/keyseq.h"
#include "doorkit/nodemsg.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "doorkit/sessionend.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace {

// The longest sleep of an idle getkey: the limits are deadlines it sleeps
// to, so this only bounds how long a change of the wall clock goes unseen.
constexpr uint64_t kLongestSleepMs = 10'000;

bool g_in_nodemsg = false;  // a node dialogue opened by a hot key runs
// Set when a hot key has been acted on and more keys had already arrived
// by the time its dialogue or list ended: those are the rest of its burst
// (typed or pasted at once), and hot keys among them are dropped until the
// caller's input has run dry, so the burst opens the dialogue or the node
// list once. A hot key typed after the end acts at once.
bool g_hot_burst = false;
// A byte read after an ESC that began no sequence: the next key typed.
int g_after_esc = -1;
// The door's own redraw of its screen after a hot key's interruption, and
// whether it is running: a hot key typed at the redraw's own pause gets its
// line written back instead of a second redraw inside the first (one flag
// for every kind of interruption, not one per instantiation).
void (*g_screen_redraw)() = nullptr;
bool g_redrawing = false;

// More than any terminal's input queue holds: a drop takes what has
// arrived, and a caller who never stops sending cannot hold it forever.
constexpr int kMostDropped = 64 * 1024;

// Saves the line on the screen, runs the interruption, and writes the line
// again in the attribute it began with. Only four lines can be saved; a
// deeper interruption saves nothing and puts nothing back. The stack and
// the dialogue guard are put right even when the interruption ends the
// session (its kit::SessionEnd unwinds through here).
template <typename Fn>
void interrupt_line(Fn&& run) {
    const bool saved = slcnt < 4;
    if (saved) {
        slatr[slcnt] = latr;
        std::memcpy(slbuf[slcnt], lbuf, lbuflen);
        slbuf[slcnt][lbuflen] = 0;
        ++slcnt;
    }
    struct Pop {
        bool saved;
        bool done = false;
        ~Pop() {
            if (saved && !done) --slcnt;
        }
    } pop{saved};
    outchar('\n');
    run();
    outchar('\n');
    if (saved) {
        pop.done = true;
        --slcnt;
        attr(slatr[slcnt]);
        // The door draws its whole screen again, and the field being typed
        // in comes back in it; or else the interrupted line is written back.
        if (g_screen_redraw && slcnt == 0 && !g_redrawing) {
            g_redrawing = true;
            struct Done {
                ~Done() { g_redrawing = false; }
            } done;
            g_screen_redraw();
            redraw_active_field();
        } else {
            bputs(slbuf[slcnt]);
        }
    }
    lncntr = 0;
}

// Marks the hot-key dialogue as running for its lifetime.
struct InNodemsg {
    InNodemsg() { g_in_nodemsg = true; }
    ~InNodemsg() { g_in_nodemsg = false; }
};

uint32_t seconds_now() { return static_cast<uint32_t>(plat::mono_ms() / 1000u); }

// A number typed digit by digit, as getkeys and getnum take it: a digit
// that would pass max is ignored, so is a leading "0"; Backspace takes the
// last digit back.
struct NumberEntry {
    uint32_t max;
    uint32_t n = 0;
    int digits = 0;

    // Handles Backspace and digits; true when the key was one of them.
    bool key(unsigned char ch) {
        if (ch == kit::kBackspace && digits) {
            rputs("\b \b");
            n /= 10;
            --digits;
            return true;
        }
        if (!std::isdigit(ch)) return false;
        uint32_t d = ch - '0';
        if (n * 10 + d > max || (d == 0 && digits == 0)) return true;
        outchar(static_cast<char>(ch));
        n = n * 10 + d;
        ++digits;
        return true;
    }
    // No further digit could fit.
    bool full() const { return digits && n * 10 > max; }
};

// Whether keys are waiting now, at the end of a hot key's dialogue or list:
// they arrived with it. Looks without taking any, and without sleeping.
bool rest_of_burst_waiting() { return g_after_esc >= 0 || plat::wait_key(0); }

// The next byte the caller typed, -1 when none is waiting.
int typed_byte() {
    if (g_after_esc >= 0) return std::exchange(g_after_esc, -1);
    return plat::read_key();
}

// One key without waiting, 0 when none. A key sequence of the terminal
// comes back as the key it stands for, at once, as the local keyboard's
// extended keys do: never a hot key, never turned into Ctrl-C.
char next_key() {
    int ch = 0;
    if (keybufbot != keybuftop) {
        ch = keybuf[keybufbot];
        keybufbot = static_cast<uint16_t>((keybufbot + 1) % 256);
    } else {
        const int k = typed_byte();
        if (k < 0) g_hot_burst = false;
        else ch = k;
        if (ch == kit::kEsc) {
            const keyseq::Read r = keyseq::read_after_esc();
            g_after_esc = r.next;
            if (r.key != kit::kEsc) return static_cast<char>(r.key);
        } else if (ch == kit::kDelete) {
            ch = kit::kBackspace;
        }
    }

    if (!nonodemsg && (ch == kit::kCtrlP || ch == kit::kCtrlCaret || ch == kit::kCtrlU)) {
        if (g_hot_burst) {
            // Dropped; the burst ends with the last key that had arrived.
            g_hot_burst = rest_of_burst_waiting();
            return 0;
        }
        if (ch == kit::kCtrlU) {
            g_hot_burst = true;
            interrupt_line([] { whos_online(true); });
            g_hot_burst = rest_of_burst_waiting();
            return 0;
        }
        if (g_in_nodemsg) return 0;
        InNodemsg guard;
        g_hot_burst = true;
        interrupt_line([] { nodemsg(); });
        g_hot_burst = rest_of_burst_waiting();
        return 0;
    }

    if (ch == kit::kCtrlC) aborted = 1;
    else if (aborted) ch = kit::kCtrlC;
    return static_cast<char>(ch);
}

// How long an idle getkey may sleep: to the next of the inactivity warning
// (until given), the inactivity end and the end of the caller's time, all
// counted as the checks count them.
uint64_t sleep_ms_until_next_limit(uint64_t start_s, bool warned) {
    const uint64_t now = plat::mono_ms();
    uint64_t next = (start_s + sec_timeout) * 1000u;
    if (!warned) next = std::min<uint64_t>(next, (start_s + sec_warn) * 1000u);
    uint64_t wait = next > now ? next - now : 0;
    if (user_level < 90 && !std::strchr(user_exempt, 'T')) {
        // checktimeleft ends the session once more than timeleft seconds
        // have passed on the wall clock.
        const time_t over = starttime + static_cast<time_t>(timeleft) + 1 - plat::wall_time();
        wait = std::min<uint64_t>(wait, over > 0 ? static_cast<uint64_t>(over) * 1000u : 0);
    }
    return std::min(wait, kLongestSleepMs);
}

// A limit's text goes on a clean line at the bottom of the caller's screen,
// whatever the door had drawn where the cursor stood (a field inside the
// check): on an ANSI terminal the cursor moves to the last row, which is
// cleared in the normal colours, and the text starts there (its own line
// end first would scroll the screen for nothing). Elsewhere the text comes
// whole, its line end first.
void limit_text(const char* line_end, const char* text) {
    if (user_misc & 1) {
        attr(7);
        const int rows = user_rows >= 5 && user_rows <= 200 ? user_rows : 24;
        bprintf("\x1b[%d;1H\x1b[K", rows);
    } else {
        bputs(line_end);
    }
    bputs(text);
}

}  // namespace

void reset_input_state() {
    g_hot_burst = false;
    g_after_esc = -1;
    g_screen_redraw = nullptr;
    g_redrawing = false;
}

void set_screen_redraw(void (*redraw)()) { g_screen_redraw = redraw; }

char inkey() {
    const char ch = next_key();
    // An idle pass sleeps until a key arrives or a tick has passed: the
    // wait ends the moment a key is there.
    if (ch == 0) plat::wait_key(kTickMs);
    return ch;
}

char getkey(uint16_t mode) {
    lncntr = 0;
    aborted = 0;
    const uint32_t start = seconds_now();
    bool warned = false;
    uint32_t now = start;
    do {
        const unsigned char ch = static_cast<unsigned char>(next_key());
        now = seconds_now();
        if (ch) {
            const bool printable = ch >= 32 && ch <= 126;
            if ((mode & MODE_DIGITS) && printable && !std::isdigit(ch) && !((mode & MODE_DECIMAL) && ch == '.'))
                continue;
            if ((mode & MODE_LETTERS) && printable && !std::isalpha(ch)) continue;
            if (ch == '\n') continue;
            return static_cast<char>((mode & MODE_UPPER) ? std::toupper(ch) : ch);
        }
        checktimeleft();
        if (now - start >= sec_warn && !warned) {
            for (int i = 0; i < 5; ++i) outchar(7);
            warned = true;
        }
        checkline();
        if (now - start < sec_timeout) plat::wait_key(static_cast<int>(sleep_ms_until_next_limit(start, warned)));
    } while (now - start < sec_timeout);
    limit_text("\r\n", "Inactive too long.\r\n");
    kit::end_session(kit::EndCause::Inactive);
}

void checktimeleft() {
    if (user_level >= 90 || std::strchr(user_exempt, 'T')) return;
    if (plat::wall_time() - starttime > static_cast<time_t>(timeleft)) {
        limit_text("^A_\n"_a, "^A_^Ar^AhTime's up.\n"_a);
        kit::end_session(kit::EndCause::TimeUp);
    }
}

// The caller is gone when the connection is: a hang-up ends the session in
// a local session too, since nobody is left to serve.
void checkline() {
    if (!plat::connected()) kit::end_session(kit::EndCause::HungUp);
}

uint16_t getkeys(char* keys, uint16_t max) {
    for (char* k = keys; *k; ++k) *k = static_cast<char>(std::toupper(static_cast<unsigned char>(*k)));
    NumberEntry num{max};
    while (!aborted) {
        unsigned char ch = static_cast<unsigned char>(getkey(MODE_UPPER));
        if (max && ch > 127) continue;
        if (ch && num.digits == 0 && std::strchr(keys, ch)) {
            outchar(static_cast<char>(ch));
            attr(7);
            outchar('\n');
            return ch;
        }
        if (ch == '\r' && max) {
            attr(7);
            outchar('\n');
            return num.digits ? static_cast<uint16_t>(num.n | 0x8000) : 0;
        }
        if (ch == kit::kBackspace || max) {
            if (!num.key(ch)) continue;
            if (num.full()) {
                attr(7);
                outchar('\n');
                return static_cast<uint16_t>(num.n | 0x8000);
            }
        }
    }
    return 0;
}

int getnum(uint16_t max) {
    NumberEntry num{max};
    for (;;) {
        unsigned char ch = static_cast<unsigned char>(getkey(MODE_UPPER));
        if (ch > 127) continue;
        if (ch == 'Q') {
            outchar('Q');
            outchar('\n');
            return -1;
        }
        if (ch == kit::kCtrlC) {
            outchar('\n');
            return -1;
        }
        if (ch == '\r') {
            outchar('\n');
            return static_cast<int>(num.n);
        }
        if (num.key(ch) && num.full()) {
            outchar('\n');
            return static_cast<int>(num.n);
        }
    }
}

bool yesno(const char* question) {
    bprintf("^A_^Ab^Ah%s (Y/n) ? ^Aw"_a, question);
    for (;;) {
        char ch = getkey(MODE_UPPER);
        if (ch == 'Y' || ch == '\r') {
            bputs("Yes\r\n");
            return true;
        }
        if (ch == 'N' || aborted) {
            bputs("No\r\n");
            return false;
        }
    }
}

bool noyes(const char* question) {
    bprintf("^A_^Ab^Ah%s (y/N) ? ^Aw"_a, question);
    for (;;) {
        char ch = getkey(MODE_UPPER);
        if (ch == 'N' || ch == '\r' || aborted) {
            bputs("No\r\n");
            return true;
        }
        if (ch == 'Y') {
            bputs("Yes\r\n");
            return false;
        }
    }
}

// A key pushed into a full ring is dropped: nothing already waiting is lost.
void ungetkey(char ch) {
    uint16_t next = static_cast<uint16_t>((keybuftop + 1) % 256);
    if (next == keybufbot) return;
    keybuf[keybuftop] = static_cast<uint8_t>(ch);
    keybuftop = next;
}

// The screen written so far goes out first: what arrives after it is an
// answer to it, what had arrived before is not.
void drop_typeahead() {
    plat::out_flush();
    keybufbot = keybuftop;
    g_after_esc = -1;
    for (int n = 0; n < kMostDropped && plat::read_key() >= 0; ++n) {}
}

// Waits whole timer ticks, as the door always has: (ms - 10) / 55 ticks
// and then to the next tick boundary of the monotonic clock, so mswait(0)
// and mswait(50) end at the next boundary, mswait(100) at the second. A
// break (SIGINT) ends the wait early; a hang-up does not. The wait sleeps.
void mswait(uint16_t ms) {
    if (ms > 30000) ms = 30000;
    const uint64_t ticks = ms <= 10 ? 0 : (ms - 10u) / kTickMs;
    const uint64_t now = plat::mono_ms();
    const uint64_t end = (now / kTickMs + ticks + 1) * kTickMs;
    plat::sleep_ms(static_cast<uint32_t>(end - now));
}
