// Keyboard input and the session limits (inactivity, time left, carrier).
// Every wait for a key sleeps in poll() and, while it waits, serves the
// limits and the hot keys (Ctrl-P node message, Ctrl-U node list).
#pragma once
#include <cstdint>

#include "doorkit/keys.h"  // the keys by name

// The mode word of getkey and getstr (the editor's bits: editor.h).

constexpr uint16_t MODE_UPPER = 0x0001;      // letters come back in upper case
constexpr uint16_t MODE_AUTOCAP = 0x0002;    // the editor capitalises each word's first letter
constexpr uint16_t MODE_DIGITS = 0x0004;     // printable keys other than digits are ignored
constexpr uint16_t MODE_WRAP = 0x0008;       // the editor carries the last word to the next line
constexpr uint16_t MODE_CODES = 0x0010;      // typed attribute codes are kept and carried out
constexpr uint16_t MODE_DECIMAL = 0x0020;    // with MODE_DIGITS, the decimal point passes too (the amount)
constexpr uint16_t MODE_BAR = 0x0040;        // the field is shown as a bar (ANSI)
constexpr uint16_t MODE_EDIT = 0x0080;       // the buffer's text is the starting value
constexpr uint16_t MODE_END_EMPTY = 0x0100;  // an empty line ends the input at once
constexpr uint16_t MODE_NO_CRLF = 0x0200;    // no CR LF after the line
constexpr uint16_t MODE_LETTERS = 0x0400;    // printable keys other than letters are ignored
constexpr uint16_t MODE_AUTODEL = 0x0800;    // the first printable key replaces the starting value

// The next key without waiting: a pushed-back one first, else one typed;
// 0 when none is there. Cursor keys come as the local keyboard's codes.
char inkey();
// The next key, waiting for it under the session limits (which may end the
// session: kit::SessionEnd); shaped by the mode's case and class bits.
char getkey(uint16_t mode);
// One choice: a key of `keys` (upper-cased in place; result in upper
// case), or a number 1..max typed in digits, returned with bit 0x8000 set
// (so 12 comes back as 0x800C; max 0 allows none), or 0 for a bare Enter or
// Ctrl-C.
uint16_t getkeys(char* keys, uint16_t max);
// A number of at most max typed in digits (0 for a bare Enter); -1 for "Q"
// or Ctrl-C.
int getnum(uint16_t max);
// Asks question with "(Y/n)": true for yes, the default.
bool yesno(const char* question);
// Asks question with "(y/N)": true for NO, the default. Reads the other
// way round from yesno: `if (noyes(q))` is "if the caller said no".
bool noyes(const char* question);
// Pushes a key back; it is read after the ones already pushed back.
void ungetkey(char ch);
// Ends the session (kit::SessionEnd, HungUp) when the caller's connection
// is gone.
void checkline();
// Ends the session (kit::SessionEnd, TimeUp) when the caller's time is used
// up.
void checktimeleft();
// The PC timer tick the waits are counted in.
inline constexpr int kTickMs = 55;
// Waits ms milliseconds, asleep, to the end of a clock tick.
void mswait(uint16_t ms);
// Drops the keys typed ahead: the pushed-back ones, and every byte that has
// arrived from the caller but not been read. Called where an answer was
// refused, before the error's pause or question waits, so that the caller
// answers what they have seen and a paste cannot answer its own errors.
void drop_typeahead();

// The door's screen drawn again after a hot key's node list or node-message
// dialogue (nullptr, the start: the interrupted line is written back
// instead). redraw leaves the cursor where the caller was answering; a
// field being typed in is then written again there with its text.
void set_screen_redraw(void (*redraw)());

// The input layer's own state (a byte held after ESC, a hot-key burst, the
// screen redraw) back to its start, for tests; reset_doorvars() calls it.
void reset_input_state();
