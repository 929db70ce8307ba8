// Compiled once per case by the build's compiler (see tests/CMakeLists.txt):
// case 0 holds formats that must be accepted, every other case one mistake
// that must stop the build with the named fault.
#include "ckorval/post.h"
#include "doorkit/output.h"

void formats(msg_text& text, const char* s, char* mutable_s, unsigned char* bytes, long l, unsigned long ul,
             long long ll, double d, float f, unsigned short us, bool b, size_t z) {
    char buf[64];
#if CASE == 0
    bprintf("^Ay^Ah%d %s %c %u %x %5.2f %%"_a, 1, s, 'c', 2u, 3, d);
    bprintf("%-5s%05d%+d% d%#x", mutable_s, us, b, -1, 15u);
    bprintf("%*d %.*s %ld %lu %lld %zu %p %p %g"_a, 3, 4, 2, s, l, ul, ll, z, static_cast<void*>(bytes), s, f);
    bprintf("%hd %hhu %lf %Lf %jd", us, us, d, static_cast<long double>(d), static_cast<intmax_t>(l));
    bprintf("^An no values at all"_a);
    rprintf("%s"_a, "literal");
    rawprintf("\x1b[%d;%dH", 1, 2);
    text.add("^Ab%s^Aw%d"_a, s, 1);
    text.add("plain");
    kit::snprintf(buf, sizeof buf, "^Ah%s %3d"_a, s, 7);
#elif CASE == 1
    bprintf("^Ay%d"_a, "x");  // a text for a number
#elif CASE == 2
    bprintf("^Ay%s"_a, 5);  // a number for a text: the crash this check exists for
#elif CASE == 3
    rprintf("%s and %s", s);  // a value short
#elif CASE == 4
    text.add("^Ab%s"_a, s, 1);  // a value too many
#elif CASE == 5
    bprintf("%d", l);  // a long for an int
#elif CASE == 6
    bprintf("%s", bytes);  // unsigned bytes are no text
#elif CASE == 7
    kit::snprintf(buf, sizeof buf, "%*d"_a, l, 1);  // the width must be an int
#elif CASE == 8
    bprintf("%n", &l);  // writing through a format is never wanted
#elif CASE == 9
    rawprintf("%5.2f", 1);  // an int for a double
#elif CASE == 10
    bprintf("%Ld", 1);  // a long double's length on an int
#elif CASE == 11
    bprintf("%hs", s);  // a short's length on a text
#elif CASE == 12
    bprintf("%zf", d);  // a size's length on a double
#endif
    (void)text, (void)s, (void)mutable_s, (void)bytes, (void)l, (void)ul, (void)ll, (void)d, (void)f, (void)us, (void)b,
        (void)z, (void)buf;
}
