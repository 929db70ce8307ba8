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
[[gnu::format(printf, 1, 2)]] int bprintf(const char* fmt, ...);
[[gnu::format(printf, 1, 2)]] int rprintf(const char* fmt, ...);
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
[[gnu::format(printf, 1, 2)]] int rawprintf(const char* fmt, ...);
void gotoxy_raw(int row, int col);  // "\e[row;colH"

// Writes a line on standard error (the local console's log), after every
// byte of screen output written before it has gone out: where both reach
// one terminal, they arrive in the order they were written.
[[gnu::format(printf, 1, 2)]] void errprintf(const char* fmt, ...);

// The output layer's own state (cursor column, a half-sent escape) back to
// its start, for tests; reset_doorvars() calls it.
void reset_output_state();
