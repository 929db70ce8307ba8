// Keyboard input and the session limits (inactivity, time left, carrier).
#pragma once
#include <cstdint>

constexpr uint16_t MODE_UPPER = 0x0001;
constexpr uint16_t MODE_AUTOCAP = 0x0002;
constexpr uint16_t MODE_DIGITS = 0x0004;
constexpr uint16_t MODE_WRAP = 0x0008;
constexpr uint16_t MODE_CODES = 0x0010;
// With MODE_DIGITS, the decimal point passes too (the amount entry).
constexpr uint16_t MODE_DECIMAL = 0x0020;
constexpr uint16_t MODE_BAR = 0x0040;
constexpr uint16_t MODE_EDIT = 0x0080;
constexpr uint16_t MODE_END_EMPTY = 0x0100;
constexpr uint16_t MODE_NO_CRLF = 0x0200;
constexpr uint16_t MODE_LETTERS = 0x0400;
constexpr uint16_t MODE_AUTODEL = 0x0800;
constexpr uint16_t MODE_YIELD = 0x1000;
constexpr uint16_t MODE_EDITOR = 0x2000;

char inkey(uint16_t mode);
char getkey(uint16_t mode);
uint16_t getkeys(char* keys, uint16_t max);
int getnum(uint16_t max);
bool yesno(const char* question);
bool noyes(const char* question);
void ungetkey(char ch);
void checkline();
void checktimeleft();
void mswait(uint16_t ms);


// The input layer's own state (a byte held after ESC, a hot-key burst) back
// to its start, for tests; reset_doorvars() calls it.
void reset_input_state();
