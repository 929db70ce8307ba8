/*
 * Opens the day for a run: the stored sequence number becomes trans, the day's file is loaded into
 * the door's state, and a caller's session is stopped when no further check could be stored. The
 * process flag separates the two kinds of run, since with it set a full or damaged day is let
 * through for the caller to handle. The refusals tell the caller, leave a notice for user 1 and
 * end in aborted_user with KeepSequence, so they do not return.
 */
#include "ckorval/dayopen.h"

#include <cstdio>
#include <string>

#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/record.h"
#include "ckorval/sequence.h"
#include "doorkit/atext.h"
#include "doorkit/doorvars.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

void read_sequence() {
    long n = read_sequence_number();
    if (n < 0) aborted_user(OnAbort::KeepSequence);
    if (n == 0) n = 1;
    // Anything above the table's 24 entries means full; kept at 25 so that
    // no later index can leave the table.
    if (n > kMaxTrans) n = kMaxTrans + 1;
    // Set before cur() is used below, because the entry that receives seq_no is the one trans
    // selects.
    trans = static_cast<int16_t>(n);

    if (trans > kMaxTrans && !process) refuse_full_day();
    if (trans <= kMaxTrans) set_field(cur().seq_no, std::to_string(trans).c_str());
    // The file holds the number of the next check, so a stored 4 means three checks taken. A full
    // day, held at 25, becomes 24.
    if (process) --trans;
}

DbfLoad read_dbf(int* loaded) {
    const Day day = load_dbf();
    take_day(day);
    // The count comes from the file itself, so a full day is caught below even when the sequence
    // number is too low.
    const int count = static_cast<int>(day.records.size());
    const DbfLoad found = day.found;
    switch (found) {
        case DbfLoad::Loaded:
            break;
        case DbfLoad::NotFound:
            bprintf("FILE NOT FOUND");
            break;
        case DbfLoad::ReadError:
            bprintf("UNABLE TO READ FROM FILE");
            break;
        case DbfLoad::Corrupt:
            bprintf("FILE CORRUPT - UNABLE TO READ");
            break;
    }
    // Filled in before any refusal and before the early return, so a transmission run gets its
    // count along with a failed result.
    if (loaded) *loaded = count;
    if (process) return found;
    // A day the store would refuse is refused now, before the caller fills
    // in a check: full in the file (sequence.num behind it), or damaged.
    if (found == DbfLoad::Corrupt) refuse_damaged_day("is damaged (its header does not match its length)");
    if (found == DbfLoad::ReadError) refuse_damaged_day("cannot be read");
    if (count >= kMaxTrans) refuse_full_day();
    return found;
}

void refuse_full_day() {
    cls();
    bprintf("%s%s%s%s", "\r\n^Ay^AhThe Database has reached its maximum record length and no more transactions can"_a,
            "\r\n^Aybe taken until the database is processed.   The sysop is being informed so"_a,
            "\r\n^Ayhe/she can process the database."_a, "\r\n^AwPlease try again later.\r\n"_a);
    inform_sysop();
    aborted_user(OnAbort::KeepSequence);
}

// The problem text directly follows "DAILY.DBF" in the notice, so it must be a predicate such as
// "cannot be read", without a final full stop.
void refuse_damaged_day(const char* problem) {
    cls();
    bputs("\r\n^Ay^AhThe day's transaction file cannot be used, so no check can be taken now."_a);
    bputs("\r\n^AyThe sysop is being informed so he/she can repair it."_a);
    bputs("\r\n^AwPlease try again later.\r\n"_a);
    char notice[400];
    kit::snprintf(notice, sizeof notice,
                  "^Aw^AhUser ^Ab%s ^AwTried to process a Check, but DAILY.DBF %s.\r\n"
                  "No check can be taken until the file is repaired or moved aside;\r\n"
                  "the door has left it as it is.\r\n^An"_a,
                  user_name, problem);
    if (putsmsg(1, notice)) {
        bputs("^AyMessage Sent to Sysop\r\n"_a);
        kit::pause();
    }
    aborted_user(OnAbort::KeepSequence);
}

std::string database_full_notice() {
    // Only this line, with the user's name, passes through the fixed buffer; the rest is appended
    // to the string and cannot be cut by it.
    char first[128];
    kit::snprintf(first, sizeof first, "^Aw^AhUser ^Ab%s ^AwTried to process a Check and the Database\r\n"_a,
                  user_name);
    return std::string(first) +
           "is full.  Please Transmit the data by typing '^AgQUVSEND^Aw'\r\n"_a
           "at the waiting for call screen of the node you have configured to call out\r\n"
           "This will transmit the data, store the DBF file, and create a new\r\n"
           "Empty file to be used.  This function will also re-number the sequence\r\n"
           "and Clean up the transaction listings.  This procedure should\r\n"
           "be done by setting up a special QWK style network event or manually \r\nat least once a day.\r\n^An"_a;
}

void inform_sysop() {
    if (!putsmsg(1, database_full_notice().c_str())) return;
    bputs("^AyMessage Sent to Sysop\r\n"_a);
    kit::pause();
}
