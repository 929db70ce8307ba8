// libFuzzer target: AMOUNT.<node>, written by the board's ordering program.
// The input is the file; the door reads the description, the amount and
// whether the caller may change it. An amount it takes must be one the
// check can hold; anything else ends through the abort path. Nothing may
// read or write out of bounds or hang.
#include <cstring>
#include <unistd.h>

#include "ckorval/amount.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "fuzz/fuzz_host.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Host host;
    fuzz::InDoorFolder in_door(host.dir);
    host.put("AMOUNT.1", data, size);

    reset_doorvars();
    door::reset_doorstate();
    std::snprintf(node_number_text, sizeof node_number_text, "1");
    trans = 1;
    bool taken = false;
    fuzz::run([&] {
        get_amount();
        taken = true;
    });
    (void)std::strlen(cur().ck_memo);
    (void)std::strlen(allow_change);
    if (taken && !valid_amount(cur().ck_amnt)) std::abort();
    for (const char* f : {"AMOUNT.1", "ABORTED.1", "sequence.num", "STORE.LCK"}) ::unlink(f);
    return 0;
}
