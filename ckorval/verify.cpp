// Placeholder until this step is built.
#include "ckorval/verify.h"

void get_secure_method() {}
