// Small text and number helpers of the kit.
#include "doorkit/strutil.h"

#include <cstdio>
#include <cstring>

void truncsp(char* str) {
    if (char* tab = std::strchr(str, '\t')) *tab = 0;
    // Compared as unsigned, so trailing bytes above 127 stay; as negative chars they would be
    // trimmed.
    size_t n = std::strlen(str);
    while (n > 0 && static_cast<unsigned char>(str[n - 1]) <= 32) --n;
    str[n] = 0;
}

// dest needs 14 bytes for the largest value, 4,294,967,295.
char* ultoac(uint32_t value, char* dest) {
    char digits[16];
    int nd = 0;
    do {
        digits[nd++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    int o = 0;
    for (int i = nd - 1; i >= 0; --i) {
        dest[o++] = digits[i];
        // i digits are still to come: 1234567 gets commas at i = 6 and 3.
        if (i > 0 && i % 3 == 0) dest[o++] = ',';
    }
    dest[o] = 0;
    return dest;
}

uint32_t ahtoul(const char* str) {
    uint32_t v = 0;
    for (; *str && *str != ' '; ++str) {
        unsigned char c = static_cast<unsigned char>(*str);
        // Letters of either case have bit 0x40 set: 'A' (0x41) gives 1 + 9 = 10.
        v = v * 16 + (c & 0x0F) + ((c & 0x40) ? 9 : 0);
    }
    return v;
}
