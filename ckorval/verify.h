// The verification item: a driver's licence number or a social security
// number, taken after the check has been confirmed.
#pragma once
#include <cstdint>

#include "ckorval/doorstate.h"  // security_method, the caller's answer

// Asks for the item until one is stored (ck_dlnum or ck_ssnum of the
// current entry, shown on the check at (2,45)); "A" abandons through
// aborted_user (the sequence rewritten). error is the retry flag of the entry and 0 at the end.
void get_secure_method();
