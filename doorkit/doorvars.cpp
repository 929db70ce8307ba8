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
    for (uint16_t i = 0; i < vars.board.total_xtrns; ++i) std::free(vars.board.xtrn[i]);
    std::free(vars.board.xtrn);
    if (vars.board.nodefile >= 0) ::close(vars.board.nodefile);
    vars = DoorVars{};
    aborted = 0;
    reset_output_state();
    reset_input_state();
}

}  // namespace kit
