// The substring routines the whole program uses: the first n, the last n,
// and n characters from a 1-based position, each into a caller's buffer
// that must hold the result and its terminator.
#pragma once
#include <cstdint>

// dst = the first n characters of src (all of it when shorter; empty for
// n <= 0). dst may not overlap src. Returns dst.
char* strleft(char* dst, const char* src, int16_t n);
// dst = the last n characters of src (all of it when shorter; empty for
// n <= 0). Returns dst.
char* strright(char* dst, const char* src, int16_t n);
// dst = n characters of src from the 1-based position start; empty when
// start <= 0, n < 0 or src is shorter than start. Returns dst.
char* strmid(char* dst, const char* src, int16_t start, int16_t n);
