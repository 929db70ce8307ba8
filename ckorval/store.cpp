#include "ckorval/store.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "ckorval/amount.h"
#include "ckorval/config.h"
#include "ckorval/dbf.h"
#include "ckorval/record.h"
#include "ckorval/sequence.h"
#include "ckorval/storelock.h"
#include "doorkit/atext.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/process.h"
#include "platform/safefile.h"

namespace {

// Tells the caller the transaction was not stored and ends the session as
// an abandoned one, so whatever runs after the door sees the abort flag.
[[noreturn]] void refuse_store(const char* why) {
    bprintf("\r\n^Ah^Ar^AiError^An^Ar^Ah %s - your check was NOT processed.\r\n"_a, why);
    kit::pause();
    aborted_user(0);
}

// A writer killed between creating its temporary file and renaming it leaves
// a copy of transactions behind; those of dead writers go (a living
// writer's is left alone: sequence.num is also rewritten by the abort path).
void remove_stale_temporaries(const char* name) { plat::remove_stale_temporaries(plat::dos_path(name)); }

}  // namespace

void refuse_full_day() {
    cls();
    bprintf("%s%s%s%s",
            "\r\n^Ay^AhThe Database has reached its maximum record length and no more transactions can"_a,
            "\r\n^Aybe taken until the database is processed.   The sysop is being informed so"_a,
            "\r\n^Ayhe/she can process the database."_a, "\r\n^AwPlease try again later.\r\n"_a);
    inform_sysop();
    aborted_user(0);
}

bool store_sequence_number(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d \r\n", n);
    return rewrite_door_file("sequence.num", text);
}

bool store_transaction() {
    const trans_rec mine = cur();
    StoreLock lock;
    if (!lock.held()) refuse_store("locking DAILY.DBF");
    remove_stale_temporaries("DAILY.DBF");
    remove_stale_temporaries("sequence.num");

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
    if (!write_dbf()) {
        lock.release();
        refuse_store("writing DAILY.DBF");
    }
    bool counted = write_sequence();
    lock.release();
    return counted;
}
