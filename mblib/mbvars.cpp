// The message base library state.
#include "mblib/mbvars.h"
