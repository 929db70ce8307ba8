// Placeholder until this step is built.
#include "ckorval/transmit.h"

int16_t send_to_quv() { return -1; }
