// The door's substring routines.
#include "ckorval/substrings.h"

#include <cstring>

// Copies part of a string into the caller's buffer and ends it with a zero; strmid checks its
// start and leaves the copying to strleft.
char* strleft(char* dst, const char* src, int16_t n) {
    size_t k = n <= 0 ? 0 : strnlen(src, static_cast<size_t>(n));
    std::memmove(dst, src, k);
    dst[k] = 0;
    return dst;
}

char* strright(char* dst, const char* src, int16_t n) {
    size_t l = std::strlen(src);
    size_t k = n <= 0 ? 0 : (static_cast<size_t>(n) < l ? static_cast<size_t>(n) : l);
    std::memmove(dst, src + (l - k), k);
    dst[k] = 0;
    return dst;
}

char* strmid(char* dst, const char* src, int16_t start, int16_t n) {
    if (n < 0 || start <= 0 || std::strlen(src) < static_cast<size_t>(start)) {
        dst[0] = 0;
        return dst;
    }
    // Position 3 is offset 2: start 3 and n 2 of "ABCDEF" give "CD".
    return strleft(dst, src + start - 1, n);
}
