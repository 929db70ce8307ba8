// The verification item: a driver's licence number or a social security
// number, taken after the check has been confirmed.
#pragma once
#include <cstdint>

// The caller's answer: 'D', 'S', 'A'; 0 while none is given; 0xFB once an
// item has been stored.
extern uint8_t security_method;

// Asks for the item until one is stored (ck_dlnum or ck_ssnum of the
// current entry, shown on the check at (2,45)); "A" abandons through
// aborted_user(1). error is the retry flag of the entry and 0 at the end.
void get_secure_method();
