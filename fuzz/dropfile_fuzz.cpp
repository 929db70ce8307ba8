// libFuzzer target: the host's drop file. The input is XTRN.DAT of a node
// directory that also holds NODE.DAB and USER/NAME.DAT, so that a drop file
// naming "./" as its control and data directories reaches the end of
// initdata. Nothing may read or write out of bounds, allocate absurdly or
// hang; a failure must end the session (kit::SessionEnd).
#include <cstring>

#include "doorkit/doorvars.h"
#include "doorkit/dropfile.h"
#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Host host;
    static const uint8_t nodes[30] = {3};
    static const char names[] = "The Sysop\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\n";
    host.put("NODE.DAB", nodes, sizeof nodes);
    host.put("USER/NAME.DAT", reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
    // The first input byte decides whether the host also left INTRSBBS.DAT.
    if (size > 0 && (data[0] & 0x80)) {
        const size_t n = size < 24 ? size : 24;
        host.put("INTRSBBS.DAT", data, n);
    }
    host.put("XTRN.DAT", data, size);

    reset_doorvars();
    std::snprintf(node_dir, sizeof node_dir, "%s", host.dir.c_str());
    fuzz::run([] { initdata(); });
    // Every text global is terminated within its buffer.
    for (const char* s : {user_name, sys_name, ctrl_dir, data_dir, user_phone, user_flags1, user_rest, user_realname,
                          user_address, user_zipcode}) {
        (void)std::strlen(s);
    }
    for (uint16_t i = 0; i < total_xtrns; ++i) (void)std::strlen(xtrn[i]);
    reset_doorvars();
    return 0;
}
