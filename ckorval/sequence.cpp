// Placeholder until this step is built.
#include "ckorval/sequence.h"
#include "ckorval/record.h"

void read_sequence() { trans = 1; }
void write_sequence() {}
void inform_sysop() {}
