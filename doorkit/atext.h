// Attribute-coded texts written as they read: "^Ay^AhHello"_a turns each
// "^A" into the byte 1 at compile time. Writing "\1" by hand invites the
// octal and hex escape traps ("\1" "7" is not "\17"); this keeps every text
// in the code comparable with its source by eye and by grep.
#pragma once
#include <cstddef>

namespace kit_detail {

template <size_t N>
struct AText {
    char buf[N]{};
    consteval AText(const char (&s)[N]) {
        size_t o = 0;
        for (size_t i = 0; i < N; ++i) {
            if (s[i] == '^' && i + 1 < N && s[i + 1] == 'A') {
                buf[o++] = '\1';
                ++i;
            } else {
                buf[o++] = s[i];
            }
        }
        for (; o < N; ++o) buf[o] = 0;
    }
};

}  // namespace kit_detail

template <kit_detail::AText T>
consteval const char* operator""_a() {
    return T.buf;
}
