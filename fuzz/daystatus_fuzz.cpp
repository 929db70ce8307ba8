// libFuzzer target: QUVSEND.LOG and KORVAL.LOG as --status reads them. The
// input's first byte is the day's count of checks, the rest both logs. What
// --status prints of them (text and JSON) must hold no control byte and the
// JSON no byte outside printable ASCII; nothing may read out of bounds.
#include <cstdlib>
#include <string>

#include "ckorval/daystatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);
    DayStatus s;
    s.checks = data[0] % 26;
    last_run_from_send_log(log, &s);
    s.first_check = nth_last_log_time(log, s.checks);
    for (const std::string& l : s.run_lines)
        for (unsigned char c : l)
            if (c < 0x20 || c == 0x7f) std::abort();
    for (unsigned char c : status_json(s))
        if ((c < 0x20 && c != '\n') || c >= 0x7f) std::abort();
    for (unsigned char c : status_text(s))
        if (c < 0x20 && c != '\n') std::abort();
    return 0;
}
