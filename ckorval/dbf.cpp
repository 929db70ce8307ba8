// Placeholder until this step is built.
#include "ckorval/dbf.h"

void read_dbf() {}
void write_dbf() {}
