// The verification item: a driver's licence number or a social security
// number, taken after the check has been confirmed.
#pragma once

// Asks for the item until one is stored (ck_dlnum or ck_ssnum of the
// current entry, shown on the check at (2,45)); "A" abandons through
// aborted_user (the sequence rewritten).
void get_secure_method();
