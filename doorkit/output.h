// Terminal output with attribute codes: the only way bytes reach the caller.
// Texts carry colours and screen controls inline as ^A (byte 1) followed by
// a code character; bputs/bprintf carry the codes out, rputs/rprintf send
// text raw. The line count drives the automatic "[Hit a key]" pause.
#pragma once
#include <cstdint>

#include "doorkit/atext.h"

void outchar(char ch);
void bputs(const char* str);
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
uint16_t bstrlen(const char* str);
void center(const char* str);
void cls();
void attr(int a);
void ctrl_a(char c);
// The pause prompt. In a namespace of its own because POSIX has a pause()
// of its own in <unistd.h>.
namespace kit {
void pause();
}
void mnemonics(const char* str);

// Writes bytes straight to the caller, outside the line count and line copy:
// the program's own cursor positioning ("\e[%d;%dH") goes this way, on the
// same path as everything else so the order is kept.
template <class... Args>
int rawprintf(kit::printf_format<Args...> fmt, Args... args) {
    return kit_detail::rawprintf_checked(fmt.str, args...);
}
void gotoxy_raw(int row, int col);  // "\e[row;colH"

// The output layer's own state (cursor column, a half-sent escape) back to
// its start, for tests; reset_doorvars() calls it.
void reset_output_state();
