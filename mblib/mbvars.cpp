// The message base library state.
#include "mblib/mbvars.h"

namespace mb {

// Constant-initialised, so the references to its members hold from the start.
constinit MbVars vars;

void reset_mbvars() { vars = MbVars{}; }

}  // namespace mb
