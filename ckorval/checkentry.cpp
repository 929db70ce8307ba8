// Placeholder until this step is built.
#include "ckorval/checkentry.h"

void get_check_info() {}
