// Placeholder until this step is built.
#include "ckorval/forward.h"

int16_t forward_to_sub() { return 1; }
int16_t forward_to_sysop() { return 1; }
