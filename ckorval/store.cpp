#include "ckorval/store.h"

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "ckorval/config.h"
#include "ckorval/datelog.h"
#include "ckorval/dayopen.h"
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

// A writer killed between creating its temporary file and renaming it leaves
// a copy of transactions behind; those of dead writers go (a living
// writer's is left alone: sequence.num is also rewritten by the abort path).
void remove_stale_temporaries(const char* name) { plat::remove_stale_temporaries(plat::dos_path(name)); }

}  // namespace

void sweep_stale_temporaries() {
    remove_stale_temporaries("DAILY.DBF");
    remove_stale_temporaries("sequence.num");
}

bool store_transaction() {
    StoreLock lock(store_wait_limit_ms(), kStoreWaitNotice);
    if (!lock.held()) refuse_store("locking DAILY.DBF");
    sweep_stale_temporaries();

    // The file as it is now, taken in with the settings its records carry;
    // the caller's entry is a thing of its own and stays as it is.
    const Day day = load_dbf();
    const DbfLoad found = day.found;
    const int stored = static_cast<int>(day.records.size());
    if (found == DbfLoad::Corrupt || found == DbfLoad::ReadError) {
        lock.release();
        refuse_store(found == DbfLoad::Corrupt ? "reading DAILY.DBF (the file is damaged)" : "reading DAILY.DBF");
    }
    if (stored >= kMaxTrans) {
        lock.release();
        refuse_full_day();
    }

    take_day(day);
    trans = static_cast<int16_t>(stored + 1);
    char number[8];
    std::snprintf(number, sizeof number, "%d", trans);
    set_field(cur().seq_no, number);
    // The messages are kept as owed before the record is in place, so a
    // door killed from here on leaves them to the next run; they wait on
    // the record (they are dropped if it never lands).
    now = plat::wall_time();
    {
        const std::vector<uint8_t> bytes = build_dbf();
        prepare_order_messages(static_cast<uint16_t>(trans), dbf_record_key(bytes.data(), bytes.size(), trans));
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
