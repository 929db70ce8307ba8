// The field sections of the check entry dialogue, one per field group of
// the check, each with its prompt file, its test, its error file and its
// place on the check.
#pragma once

namespace check_dialogue {

// The numbers are the ones the confirmation offers; the check number and
// the amount share 9 (the check number comes first in checking).
enum class Section { names = 1, address, city, state, zipcode, phone, routing, account, ck_number, amount };

enum class Outcome {
    next,              // the section is done
    new_check_number,  // the account number failed too often: from the check number again
};

// State of one get_check_info call.
struct Dialogue {
    char form = 0;      // 'C', 'B' or 'S'
    char choice = ' ';  // last answer at the confirmation; blank before the first
    char entry[256] = {};
};

// Runs one section on the current transaction entry. Giving up ends the
// session in aborted_user (Abandoned, ending.h).
Outcome run_section(Dialogue& d, Section s);

}  // namespace check_dialogue
