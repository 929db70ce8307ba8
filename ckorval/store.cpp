#include "ckorval/store.h"

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "ckorval/config.h"
#include "ckorval/datelog.h"
#include "ckorval/dbf.h"
#include "ckorval/ending.h"
#include "ckorval/forward.h"
#include "ckorval/owed.h"
#include "ckorval/record.h"
#include "ckorval/sequence.h"
#include "ckorval/storelock.h"
#include "doorkit/atext.h"
#include "doorkit/doorvars.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/process.h"
#include "platform/safefile.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// Tells the caller the transaction was not stored and ends the session as
// an abandoned one, so whatever runs after the door sees the abort flag.
[[noreturn]] void refuse_store(const char* why) {
    bprintf("\r\n^Ah^Ar^AiError^An^Ar^Ah %s - your check was NOT processed.\r\n"_a, why);
    kit::pause();
    aborted_user(OnAbort::KeepSequence);
}

constexpr const char* kPleaseWait = "\r\n^Ay^AhPlease wait... another node is using the day's transaction file.\r\n"_a;
// The abort path only rewrites what it read; it does not hold a caller up
// for long, and skipping the rewrite loses nothing.
constexpr uint32_t kAbortLockMs = 5000;

// A writer killed between creating its temporary file and renaming it leaves
// a copy of transactions behind; those of dead writers go (a living
// writer's is left alone: sequence.num is also rewritten by the abort path).
void remove_stale_temporaries(const char* name) { plat::remove_stale_temporaries(plat::dos_path(name)); }

}  // namespace

void refuse_full_day() {
    cls();
    bprintf("%s%s%s%s", "\r\n^Ay^AhThe Database has reached its maximum record length and no more transactions can"_a,
            "\r\n^Aybe taken until the database is processed.   The sysop is being informed so"_a,
            "\r\n^Ayhe/she can process the database."_a, "\r\n^AwPlease try again later.\r\n"_a);
    inform_sysop();
    aborted_user(OnAbort::KeepSequence);
}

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

bool store_sequence_number(int n) {
    StoreLock lock(kAbortLockMs, kPleaseWait);
    if (!lock.held()) return false;
    const int stored = dbf_record_count();
    if (stored < 0) return false;
    if (stored + 1 > n) n = stored + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d \r\n", n);
    return rewrite_door_file("sequence.num", text);
}

void sweep_stale_temporaries() {
    remove_stale_temporaries("DAILY.DBF");
    remove_stale_temporaries("sequence.num");
}

bool store_transaction() {
    const trans_rec mine = cur();
    StoreLock lock(store_wait_limit_ms(), kPleaseWait);
    if (!lock.held()) refuse_store("locking DAILY.DBF");
    sweep_stale_temporaries();

    // The file as it is now; the load also overwrites the entries this
    // process loaded at its start, which is why the caller's entry was saved.
    int stored = 0;
    DbfLoad found = load_dbf(&stored);
    if (found == DbfLoad::Corrupt || found == DbfLoad::ReadError) {
        lock.release();
        refuse_store(found == DbfLoad::Corrupt ? "reading DAILY.DBF (the file is damaged)" : "reading DAILY.DBF");
    }
    if (stored >= kMaxTrans) {
        lock.release();
        refuse_full_day();
    }

    trans = static_cast<int16_t>(stored + 1);
    cur() = mine;
    char number[8];
    std::snprintf(number, sizeof number, "%d", trans);
    set_field(cur().seq_no, number);
    // The messages are kept as owed before the record is in place, so a
    // door killed from here on leaves them to the next run; they wait on
    // the record (they are dropped if it never lands).
    now = plat::wall_time();
    {
        const std::vector<uint8_t> day = build_dbf();
        prepare_order_messages(static_cast<uint16_t>(trans), dbf_record_key(day.data(), day.size(), trans));
    }
    if (!write_dbf()) {
        cancel_order_messages();
        lock.release();
        refuse_store("writing DAILY.DBF");
    }
    const bool counted = write_sequence();
    // Under the lock, so a failed append can be cut back without touching
    // another node's record. The log's time is the messages' time.
    write_log(false);
    lock.release();
    return counted;
}
