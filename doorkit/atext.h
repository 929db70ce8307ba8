// Attribute-coded texts written as they read: "^Ay^AhHello"_a turns each
// "^A" into the byte 1 at compile time. Writing "\1" by hand invites the
// octal and hex escape traps ("\1" "7" is not "\17"); this keeps every text
// in the code comparable with its source by eye and by grep.
//
// Such a text is a compile-time constant but no string literal, so the
// compiler's own printf checking ([[gnu::format]]) cannot see it. The
// formatting routines therefore take a kit::printf_format<Args...>: its
// consteval constructor reads the format (a literal or an "..."_a text) and
// the types of the values passed, and a conversion that does not fit its
// value, or a count that does not match, stops the build at the call.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <type_traits>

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

namespace kit_detail {

// What a value is once passed through "...": the classes a printf
// conversion can ask for.
enum class arg_kind { int_, long_, llong, double_, long_double, text, pointer, unusable };

template <class T>
consteval arg_kind kind_of() {
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        return std::is_same_v<P, char> ? arg_kind::text : arg_kind::pointer;
    } else if constexpr (std::is_enum_v<U>) {
        if constexpr (!std::is_convertible_v<U, int>) return arg_kind::unusable;  // scoped
        else return kind_of<std::underlying_type_t<U>>();
    } else if constexpr (std::is_integral_v<U>) {
        // Types narrower than int are promoted to int (or unsigned int).
        if constexpr (sizeof(U) <= sizeof(int)) return arg_kind::int_;
        else if constexpr (std::is_same_v<U, long> || std::is_same_v<U, unsigned long>) return arg_kind::long_;
        else return arg_kind::llong;
    } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
        return arg_kind::double_;
    } else if constexpr (std::is_same_v<U, long double>) {
        return arg_kind::long_double;
    } else {
        return arg_kind::unusable;
    }
}

// Not constexpr: a consteval check that reaches one of these fails to
// compile, and the compiler's message names the fault.
inline void format_conversion_does_not_match_its_argument() {}
inline void format_has_more_conversions_than_arguments() {}
inline void format_has_fewer_conversions_than_arguments() {}
inline void format_conversion_not_supported() {}
inline void format_length_does_not_fit_its_conversion() {}

// The value a '*' width or precision takes.
consteval void expect_int(const arg_kind* kinds, size_t count, size_t& next) {
    if (next >= count) format_has_more_conversions_than_arguments();
    else if (kinds[next] != arg_kind::int_) format_conversion_does_not_match_its_argument();
    ++next;
}

// Walks a printf format (flags, width, precision, length, conversion) and
// matches every conversion with the next value's kind, as the C library
// will take it. Signedness may differ (%u of an int), size may not.
consteval void check_printf(const char* f, const arg_kind* kinds, size_t count) {
    size_t next = 0;
    for (size_t i = 0; f[i]; ++i) {
        if (f[i] != '%') continue;
        ++i;
        if (f[i] == '%') continue;
        while (f[i] == '-' || f[i] == '+' || f[i] == ' ' || f[i] == '#' || f[i] == '0') ++i;
        if (f[i] == '*') {
            expect_int(kinds, count, next);
            ++i;
        } else {
            while (f[i] >= '0' && f[i] <= '9') ++i;
        }
        if (f[i] == '.') {
            ++i;
            if (f[i] == '*') {
                expect_int(kinds, count, next);
                ++i;
            } else {
                while (f[i] >= '0' && f[i] <= '9') ++i;
            }
        }
        // The length modifier, and then whether the conversion takes it:
        // h and hh, ll, z, j and t only with an integer; L only with a
        // floating one; l with either (for c and s it would mean wide
        // characters, which are not supported).
        enum class length { none, h, l, ll, size, L } len = length::none;
        if (f[i] == 'h') {
            ++i;
            if (f[i] == 'h') ++i;
            len = length::h;
        } else if (f[i] == 'l') {
            ++i;
            len = length::l;
            if (f[i] == 'l') {
                ++i;
                len = length::ll;
            }
        } else if (f[i] == 'z' || f[i] == 'j' || f[i] == 't') {
            ++i;
            len = length::size;  // size_t, intmax_t, ptrdiff_t: long here
        } else if (f[i] == 'L') {
            ++i;
            len = length::L;
        }
        arg_kind want;
        bool fits_length = len == length::none;
        switch (f[i]) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                fits_length = len != length::L;
                want = len == length::l || len == length::size ? arg_kind::long_
                       : len == length::ll                     ? arg_kind::llong
                                                               : arg_kind::int_;
                break;
            case 'c':
                if (len == length::l) format_conversion_not_supported();
                want = arg_kind::int_;
                break;
            case 's':
                if (len == length::l) format_conversion_not_supported();
                want = arg_kind::text;
                break;
            case 'p':
                want = arg_kind::pointer;
                break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                fits_length = len == length::none || len == length::l || len == length::L;
                want = len == length::L ? arg_kind::long_double : arg_kind::double_;
                break;
            default:  // %n, a cut-off '%' at the end, or an unknown letter
                format_conversion_not_supported();
                return;
        }
        if (!fits_length) format_length_does_not_fit_its_conversion();
        if (next >= count) {
            format_has_more_conversions_than_arguments();
            return;
        }
        const arg_kind got = kinds[next++];
        const bool fits = got == want || (want == arg_kind::pointer && got == arg_kind::text);
        if (!fits) format_conversion_does_not_match_its_argument();
    }
    if (next != count) format_has_fewer_conversions_than_arguments();
}

// The unchecked step behind kit::snprintf; only a checked format reaches it.
// Only formats checked at compile time against their values reach here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
inline int format_into(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
#pragma GCC diagnostic pop

}  // namespace kit_detail

namespace kit {

// A printf format checked at compile time against the values that follow
// it. Used as printf_format<Args...> in a function template's parameter
// list, so that Args are taken from the values and not from the format.
template <class... Args>
struct basic_printf_format {
    const char* str;
    template <class S>
    requires std::is_convertible_v<const S&, const char*>
    consteval basic_printf_format(const S& s) : str(s) {
        constexpr kit_detail::arg_kind kinds[sizeof...(Args) + 1] = {kit_detail::kind_of<Args>()...,
                                                                     kit_detail::arg_kind::unusable};
        kit_detail::check_printf(str, kinds, sizeof...(Args));
    }
};

template <class... Args>
using printf_format = basic_printf_format<std::type_identity_t<Args>...>;

// std::snprintf with a checked format, for texts built in a buffer before
// they are shown or stored. Result as std::snprintf's.
template <class... Args>
int snprintf(char* buf, size_t size, printf_format<Args...> fmt, Args... args) {
    return kit_detail::format_into(buf, size, fmt.str, args...);
}

}  // namespace kit
