// Placeholder until this step is built.
#include "ckorval/amount.h"

#include "platform/process.h"
void get_amount() {}
void aborted_user(int16_t) { plat::exit_program(1); }
void display_close() {}
