// Placeholder until this step is built.
#include "ckorval/configure.h"

void write_configure() {}
