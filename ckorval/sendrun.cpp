#include "ckorval/sendrun.h"

#include <unistd.h>

#include <cstdio>

#include "ckorval/datelog.h"
#include "ckorval/dayopen.h"
#include "ckorval/dbf.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/forward.h"
#include "ckorval/record.h"
#include "ckorval/sendlog.h"
#include "ckorval/store.h"
#include "ckorval/storelock.h"
#include "ckorval/transmit.h"
#include "doorkit/atext.h"
#include "doorkit/doorvars.h"
#include "doorkit/input.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "platform/clock.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// /M gives up on the store lock after this long: a caller's store holds it
// for moments, another transmission run for as long as its program runs.
constexpr uint32_t kRunLockMs = 60'000;

// The pause that lets a sysop at the screen read the outcome; a run with no
// terminal (a scheduler's) has nobody to wait for.
void reader_pause() {
    if (::isatty(STDIN_FILENO)) mswait(5000);
}

// The run that cannot have the store lock: nothing is sent, the log and the
// sysop's trouble report say why. The day is read (without the lock, only
// to name it in the report). The run's code.
int run_without_lock() {
    bputs("^Ar^Ah^AiError ^An^Ar^AhThe day's files cannot be locked - nothing sent\r\n"_a);
    time_t t = plat::wall_time();
    log_send_line("Store Locked, Not Sent-----[%s]", timestr(&t));
    const Day day = load_dbf();
    take_day(day);
    if (day.found == DbfLoad::Loaded) trans = static_cast<int16_t>(day.records.size());
    build_filespec();
    char note[200];
    kit::snprintf(note, sizeof note,
                  "\r\n\r\n^Ar^AhThe day's files were locked by another node for more than %u seconds,"
                  "\r\nso nothing was sent.  Run the transmission again."_a,
                  kRunLockMs / 1000);
    add_transmit_note(note);
    // Decided before the report: whatever ends the program during it (a key
    // wait of the posting meeting a hang-up or the time limit, as a
    // scheduler's run without a terminal does at once) keeps this code.
    run_code_decided(kRunStoreLocked);
    reader_pause();
    forward_to_sysop(-1);
    return kRunStoreLocked;
}

// Loads the day and sends it, the store lock held; the run's code.
int send_loaded_day(int16_t* status) {
    int count = 0;
    const DbfLoad found = read_dbf(&count);
    if (found == DbfLoad::Corrupt)
        return fail_run(kRunDayDamaged, "DAILY.DBF is damaged (its header does not match its length) - nothing sent");
    if (found == DbfLoad::ReadError) return fail_run(kRunDayDamaged, "DAILY.DBF cannot be read - nothing sent");
    // What is sent is what the file holds: its count names the archive and
    // goes into the log, whatever sequence.num says.
    trans = static_cast<int16_t>(count);
    if (found == DbfLoad::Loaded && count == 0) {
        bputs("\r\n^Ay^AhDAILY.DBF holds no transactions - nothing to send.\r\n"_a);
        return kRunNothingToSend;
    }
    return send_to_quv(status);
}

}  // namespace

int run_transmission() {
    clear_transmit_notes();
    if (!store_lock(kRunLockMs, "^AyPlease wait... another node is storing a check.\r\n"_a)) return run_without_lock();
    sweep_stale_temporaries();
    int16_t status = -1;
    const int code = send_loaded_day(&status);
    const bool sent = code == kRunSent || code == kRunAlreadySent || code == kRunNotDeleted;
    if (code == kRunSent || code == kRunAlreadySent) sweep_stale_temporaries();
    // The day's files are gone or kept: the pause and the report need no lock.
    store_unlock();
    if (code == kRunNothingToSend) return 0;
    if (sent) {
        bprintf("\r\nAll data has been processed\r\n");
        if (code != kRunNotDeleted) bprintf("^Ay^AhYour Transactions have been processed and archived\r\n"_a);
    } else {
        bprintf("\r\n^Ay^AhYour Transactions could not be processed.\r\n"_a);
    }
    // A sent day gets the success report (with whatever went wrong after
    // the transmission); any other end the trouble report, whose texts
    // follow the program's status.
    const int16_t result = sent ? 0 : status == 0 ? -1 : status;
    run_code_decided(run_exit_code(code));  // kept by whatever ends the report
    reader_pause();
    forward_to_sysop(result);
    return run_exit_code(code);
}

void refuse_run_configuration(const std::vector<std::string>& faults) {
    clear_transmit_notes();
    std::string notice = "^Ar^AhThe transmission run (/M) sent nothing: the door is not set up.\r\n"_a;
    for (const std::string& f : faults) {
        bprintf("^Ah^Ar^AiError^An^Ar^Ah %s - nothing sent\r\n"_a, f.c_str());
        if (!log_send_record("Not Sent", f)) add_transmit_note("\r\n\r\n^Ar^AhQUVSEND.LOG could not be written."_a);
        add_transmit_note(std::string("\r\n\r\n^Ar^Ah"_a) + f + ".");
        notice += "^Aw"_a + f + "\r\n";
    }
    notice += "^AwRun the door with /C in its directory to mend the configuration.\r\n^An"_a;
    putsmsg(1, notice.c_str());
    run_code_decided(kRunConfigRefused);
    if (message_base[0] && maint_user > 0) forward_to_sysop(-1);
    throw RunEnd{kRunConfigRefused};
}
