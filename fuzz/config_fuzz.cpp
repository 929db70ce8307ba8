// libFuzzer target: KORVAL.CFG as the sysop (or anyone with the door's
// folder) may have left it. The input is the file; the start-up check loads
// it and names what keeps it from serving, as a session or /M would, with
// the board's NAME.DAT beside it. Nothing may read or write out of bounds or
// hang, and every setting stays a terminated text within its field.
#include <cstring>
#include <unistd.h>

#include "ckorval/config.h"
#include "ckorval/config_check.h"
#include "ckorval/doorstate.h"
#include "doorkit/doorvars.h"
#include "fuzz/fuzz_host.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Host host;
    fuzz::InDoorFolder in_door(host.dir);
    static const char names[] =
        "The Sysop\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\nA Caller\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\3\r\n";
    host.put("USER/NAME.DAT", reinterpret_cast<const uint8_t*>(names), sizeof names - 1);
    host.put("KORVAL.CFG", data, size);

    reset_doorvars();
    door::reset_doorstate();
    std::snprintf(data_dir, sizeof data_dir, "%s", host.dir.c_str());
    std::snprintf(ctrl_dir, sizeof ctrl_dir, "%s", host.dir.c_str());
    fuzz::run([] { (void)configuration_faults(); });
    for (const char* s :
         {mer_id, sub_id, wa_id, pay_to, ck_guar, ck_verify, message_base, is_it_mail, time_zone, is_canadian}) {
        (void)std::strlen(s);
    }
    ::unlink("KORVAL.CFG");
    return 0;
}
