// libFuzzer target: attribute-coded text as display files and messages
// carry it. The first byte picks the terminal (plain, monochrome or colour
// ANSI) and the screen length; the rest goes through bputs, bstrlen,
// center and mnemonics. Nothing may read or write out of bounds, and the line
// copy must stay within its buffer.
#include <cstdlib>
#include <cstring>
#include <string>

#include "doorkit/doorvars.h"
#include "doorkit/output.h"
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Host host;
    if (size == 0) return 0;
    reset_doorvars();
    const uint8_t mode = data[0];
    user_misc = mode & 3;
    user_rows = static_cast<uint8_t>(mode >> 2);
    user_level = 90;  // no time limit inside the pauses
    nonodemsg = 1;    // no node dialogue from the pauses' key reads
    if (user_misc & 1) attr(7);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::run([&] {
        bputs(text.c_str());
        (void)bstrlen(text.c_str());
        center(text.c_str());
        mnemonics(text.c_str());
    });
    if (lbuflen > sizeof lbuf) std::abort();
    reset_doorvars();
    return 0;
}
