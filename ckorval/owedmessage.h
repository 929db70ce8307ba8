// A message the base is owed, as OWED.DAT keeps it (owed.h, owedfile.h).
#pragma once
#include <cstdint>
#include <string>

// One message as it is to be posted.
struct owed_message {
    uint64_t id = 0;    // which run owes it (not posted)
    uint32_t time = 0;  // its "written" time stamp, fixed when it was made
    uint16_t zone = 0;  // the zone code of the stamp
    std::string to, from, subject;
    uint16_t to_key = 0, from_key = 0, subject_key = 0;
    std::string text;
    std::string what;   // "the purchase information of check 3", for the sysop
    std::string cause;  // why it is still owed, for the sysop
    // A message kept before its check is stored: owed only once DAILY.DBF
    // holds record `check` with the key check_key (dbf_record_key); until
    // then a later run that finds another record there drops it.
    bool pending = false;
    uint16_t check = 0;
    uint16_t check_key = 0;
};
