// Placeholder until this step is built.
#include "ckorval/config.h"

void read_configure() {}
