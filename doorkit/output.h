// Terminal output with attribute codes: the only way bytes reach the caller.
// Texts carry colours and screen controls inline as ^A (byte 1) followed by
// a code character; bputs/bprintf carry the codes out, rputs/rprintf send
// text raw. The line count drives the automatic "[Hit a key]" pause.
#pragma once
#include <cstdint>

#include "doorkit/atext.h"

// Writes one byte raw, keeping the line count, the line copy and the
// automatic pause.
void outchar(char ch);
// Writes a text, carrying out its attribute codes; stops while aborted is
// set and at "^AZ".
void bputs(const char* str);
// Writes every byte of a text with outchar, codes included.
void rputs(const char* str);

// The unchecked steps behind the formatting routines below: the formats that
// reach them have been checked at compile time.
namespace kit_detail {
int bprintf_checked(const char* fmt, ...);
int rprintf_checked(const char* fmt, ...);
int rawprintf_checked(const char* fmt, ...);
}  // namespace kit_detail

// Formats into a 1,024-byte buffer (a longer text is cut) and writes it with
// bputs. The format is checked against the values at compile time, an
// "..."_a text as much as a plain literal. Result: the characters formatted.
template <class... Args>
int bprintf(kit::printf_format<Args...> fmt, Args... args) {
    return kit_detail::bprintf_checked(fmt.str, args...);
}
// As bprintf, but written with rputs: attribute codes go out raw.
template <class... Args>
int rprintf(kit::printf_format<Args...> fmt, Args... args) {
    return kit_detail::rprintf_checked(fmt.str, args...);
}
// The number of visible characters of a text: bytes 32 to 127 outside
// attribute codes.
uint16_t bstrlen(const char* str);
// Writes a text centred on an 80-column line (no newline).
void center(const char* str);
// Clears the caller's screen and homes the cursor, pausing first when more
// than one line went out since the last pause.
void cls();
// Changes the caller's colours to attribute a, sending only what differs
// from curatr (ANSI terminals only; nothing while aborted).
void attr(int a);
// Carries out the attribute code that follows a ^A byte.
void ctrl_a(char c);
// The "[Hit a key]" prompt: waits for one key, then erases itself. In a
// namespace of its own because POSIX has a pause() of its own in <unistd.h>.
namespace kit {
void pause();

// While one of these lives, no pause waits on the caller: neither the
// automatic one of a full screen or a clear, nor kit::pause() itself. Work
// that must finish once it has begun (posting a stored check's messages)
// runs under it, so nothing the caller does or fails to do can stop it.
class NoPauses {
public:
    NoPauses();
    ~NoPauses();
    NoPauses(const NoPauses&) = delete;
    NoPauses& operator=(const NoPauses&) = delete;

private:
    bool was_;
};
}  // namespace kit
// Writes menu text in which "~" marks the next character as its hot key
// (shown in mnehigh, the rest in mnelow).
void mnemonics(const char* str);

// Writes bytes straight to the caller, outside the line count and line copy:
// the program's own cursor positioning ("\e[%d;%dH") goes this way, on the
// same path as everything else so the order is kept.
template <class... Args>
int rawprintf(kit::printf_format<Args...> fmt, Args... args) {
    return kit_detail::rawprintf_checked(fmt.str, args...);
}
void gotoxy_raw(int row, int col);  // "\e[row;colH"

// Writes a line on standard error (the local console's log), after every
// byte of screen output written before it has gone out: where both reach
// one terminal, they arrive in the order they were written.
[[gnu::format(printf, 1, 2)]] void errprintf(const char* fmt, ...);

// The output layer's own state (cursor column, a half-sent escape) back to
// its start, for tests; reset_doorvars() calls it.
void reset_output_state();
