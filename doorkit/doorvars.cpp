#include "doorkit/doorvars.h"

#include <cstdlib>
#include <unistd.h>

#include "doorkit/input.h"
#include "doorkit/output.h"

namespace kit {

// Constant-initialised: the references bound to its members are usable
// from any translation unit's static initialisers.
constinit DoorVars vars;
volatile std::sig_atomic_t aborted = 0;

void reset_doorvars() {
    for (uint16_t i = 0; i < vars.total_xtrns; ++i) std::free(vars.xtrn[i]);
    std::free(vars.xtrn);
    if (vars.nodefile >= 0) ::close(vars.nodefile);
    vars = DoorVars{};
    aborted = 0;
    reset_output_state();
    reset_input_state();
}

}  // namespace kit
