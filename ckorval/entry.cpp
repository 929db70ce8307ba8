#include "ckorval/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "ckorval/amount.h"
#include "ckorval/checkentry.h"
#include "ckorval/config.h"
#include "ckorval/config_check.h"
#include "ckorval/configure.h"
#include "ckorval/dayopen.h"
#include "ckorval/dbf.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/forward.h"
#include "ckorval/owed.h"
#include "ckorval/record.h"
#include "ckorval/sendrun.h"
#include "ckorval/sequence.h"
#include "ckorval/store.h"
#include "ckorval/storelock.h"
#include "ckorval/verify.h"
#include "doorkit/doorvars.h"
#include "doorkit/dropfile.h"
#include "doorkit/display.h"
#include "doorkit/files.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "doorkit/sessionend.h"
#include "platform/dospath.h"
#include "platform/sysio.h"
#include "platform/terminal.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// SBBSNNUM names the node in file names; only a decimal number is taken,
// so no outside value can reach a path. Otherwise the drop file's number.
void set_node_number_text() {
    const char* env = std::getenv("SBBSNNUM");
    bool decimal = env && *env && std::strlen(env) < sizeof node_number_text;
    for (const char* p = env; decimal && *p; ++p) decimal = *p >= '0' && *p <= '9';
    if (decimal) {
        std::snprintf(node_number_text, sizeof node_number_text, "%s", env);
    } else {
        std::snprintf(node_number_text, sizeof node_number_text, "%u", node_num);
    }
}

void remove_stale_abort_flag() {
    char name[32];
    std::snprintf(name, sizeof name, "ABORTED.%s", node_number_text);
    if (fexist(name)) plat::sys().unlink(plat::dos_path(name).c_str());
}

// The caller can answer nothing more (the line is gone, the time is up, or
// nobody is there) once the verification item is given: the check is
// stored, logged and forwarded with every pause passed over, so no key
// wait meets the end again before the messages are posted.
int finish_unattended() {
    kit::NoPauses unattended;
    aborted = 0;
    lncntr = 0;
    return finish_session();
}

int run_door(int argc, char** argv);

}  // namespace

int run_to_end(const std::function<int()>& step) {
    std::function<int()> next = step;
    for (;;) {
        int asked = 0;
        try {
            return next();
        } catch (const Abandoned&) {
            return 1;
        } catch (const kit::SessionEnd& end) {
            asked = kit::exit_code(end.cause);
        } catch (const RunEnd& end) {
            asked = end.code;
        }
        switch (run_reached()) {
            case Reached::Start:
            case Reached::CheckStored:
                return asked;
            case Reached::RunCodeDecided:
                return decided_run_code();
            case Reached::SessionBegun:
            case Reached::StoreBegun:
                write_abort_flag();
                return 1;
            case Reached::CheckGiven:
                next = finish_unattended;
                break;
        }
    }
}

int ckorval_main(int argc, char** argv) {
    return run_to_end([argc, argv] { return run_door(argc, argv); });
}

namespace {

int run_door(int argc, char** argv) {
    plat::terminal_init();
    if (const char* u = std::getenv("CKORVAL_UTF8"); u && *u == '1') plat::set_utf8_output(true);

    // Keys typed before the door started are not answers to its questions.
    while (plat::read_key() >= 0) {}

    // The node directory from SBBSNODE, or else from the first argument
    // that is not a switch; always ending in a backslash.
    node_dir[0] = 0;
    if (const char* env = std::getenv("SBBSNODE")) std::snprintf(node_dir, sizeof node_dir - 1, "%s", env);
    for (int i = 1; i < argc && !node_dir[0]; ++i)
        if (argv[i][0] && strcasecmp(argv[i], "/C") && strcasecmp(argv[i], "/M") && strcasecmp(argv[i], "/V"))
            std::snprintf(node_dir, sizeof node_dir - 1, "%s", argv[i]);
    if (!node_dir[0]) {
        // The door's historic usage lines named another program and asked
        // for a command line it did not read; these name this program as
        // it was started and what the host must give it.
        rawprintf("Usage: %s [node directory] [/C | /M | /V]\r\n", argc > 0 && argv[0][0] ? argv[0] : "ckorval");
        rawprintf(
            "\r\nThe host starts the door with SBBSNODE (the node directory holding XTRN.DAT)\r\n"
            "and SBBSNNUM (the node number) set; without SBBSNODE the node directory is\r\n"
            "taken from the first argument that is not a switch.  --help tells more.\r\n");
        return 1;
    }
    size_t len = std::strlen(node_dir);
    if (node_dir[len - 1] != '\\' && node_dir[len - 1] != '/') std::strcat(node_dir, "\\");

    // Switches, compared whole without regard to case.
    for (int i = 1; i < argc; ++i) {
        if (!strcasecmp(argv[i], "/C")) config = 1;
        else if (!strcasecmp(argv[i], "/M")) process = 1;
        else if (!strcasecmp(argv[i], "/V")) view = 1;
        else if (!strcasecmp(argv[i], "/RESEND")) resend = 1;
    }

    // The drop file and the node file, the node number that names this
    // node's files, and an abort flag left by an earlier session goes.
    initdata();
    set_node_number_text();
    remove_stale_abort_flag();

    if (config) {
        read_configure();
        write_configure();
        bputs("\r\n\r\n\r\n^Aw^Ah               Configuration has been saved.  ^AgThank you.\r\n"_a);
        kit::pause();
        return 0;
    }
    if (view) {
        cls();
        show_file("KORVAL.LOG");
        return 0;
    }

    if (!process) session_begun();
    require_configure();
    if (process) {
        // What earlier runs still owe the message base goes first, before
        // the transmission run takes the store lock itself for as long as it
        // works on the day's files.
        make_up_owed(true);
        return run_transmission();
    }
    // A session does not wait for the store lock here: a caller who starts
    // while /M runs fills in the check and is told to wait at the store.
    if (store_lock()) {
        sweep_stale_temporaries();
        store_unlock();
    }
    read_sequence();
    read_dbf();
    return run_session();
}

}  // namespace

int run_session() {
    // Welcome screen with the board name and the version texts.
    cls();
    char version[16];
    std::snprintf(version, sizeof version, "%s.%s%s%s", "1", "2", "b", "");
    show_file("welcome.msg");
    gotoxy_raw(4, 40 - bstrlen(sys_name) / 2);
    bprintf("^A7^Ay^Ah%s^An"_a, sys_name);
    gotoxy_raw(8, 25);
    bprintf("^A7^Ay^AhVERSION ^Ak%s ^AyKIT Version ^Ak%s^An"_a, version, kit_ver);

    // May the door verify the check?
    gotoxy_raw(13, 7);
    show_file("verify.msg");
    gotoxy_raw(19, 63);
    if (noyes("^Ar^A7"_a)) aborted_user(OnAbort::RewriteSequence);

    // Does the caller have the account information at hand?
    gotoxy_raw(13, 0);
    show_file("accountq.msg");
    bputs("^An"_a);
    gotoxy_raw(19, 65);
    bool no = noyes("^Ag^Ar^A7"_a);
    bputs("^An"_a);
    if (no) {
        aborted = 0;  // Ctrl-C answers No; the notice is still shown whole
        cls();
        show_file("noinfo.msg");
        gotoxy_raw(7, 43);
        bprintf("^A7^Ah^Aw%s\r\n\r\n"_a, sys_name);
        bputs("^An"_a);
        kit::pause();
        aborted_user(OnAbort::RewriteSequence);
    }

    // The account type. Enter shows the question again.
    cur().type_acct[0] = 0;
    while (!cur().type_acct[0]) {
        gotoxy_raw(13, 0);
        show_file("wichtype.msg");
        bputs("^An"_a);
        gotoxy_raw(19, 41);
        char keys[] = {'C', 'B', 'S', '\r', kit::kEsc, 0};
        uint16_t key = getkeys(keys, 0);
        if (key == 'C') {
            cur().type_acct[0] = 'C';
            bputs("Checking");
        } else if (key == 'B') {
            cur().type_acct[0] = 'B';
            bputs("Business Checking");
        } else if (key == 'S') {
            cur().type_acct[0] = 'S';
            bputs("Savings");
        } else if (key == kit::kEsc) {
            aborted_user(OnAbort::RewriteSequence);
        }
    }

    // The amount, the check, the verification item and the closing
    // screen. From the verification item on, the check is the caller's
    // payment: its date becomes the entry date at once, and whatever ends
    // the closing screen's pause (a key, a hang-up, a limit) leads to the
    // store.
    get_amount();
    get_check_info();
    get_secure_method();
    set_field(cur().entry_date, cur().ck_date);
    check_given();
    bputs("^An"_a);
    display_close();
    bputs("^An"_a);
    kit::pause();
    cls();

    return finish_session();
}

int finish_session() {
    // Stored, counted and logged at once, under the store lock: the number
    // the transaction finally gets is the one the log and the messages use,
    // and a later failure cannot let the next session overwrite it. A store
    // that fails ends the session there; a failed log write is shown and
    // the messages still go; a failed sequence write is told to the sysop
    // after them, and the session still ends with code 0: the check is
    // stored.
    store_begun();
    const bool counted = store_transaction();
    check_stored();
    // From the store to the posting nothing waits on the caller: the lines
    // of a wait notice bring no "[Hit a key]" before the messages' screen,
    // and a hang-up or a limit has no key wait to end.
    kit::NoPauses unstoppable;
    const bool posted = forward_to_sub() == 0;
    if (posted) bputs("^Aw^AhAll Done......\r\n"_a);
    bputs("^An"_a);
    // What earlier runs still owe the base, once this caller's own messages
    // went through (a base that failed them would fail the others too).
    if (posted) make_up_owed();
    // The check is stored whatever became of the counter: the next store
    // numbers from the records DAILY.DBF holds, so only the sysop is told.
    if (!counted)
        tell_sysop("sequence.num could not be rewritten after check " + field_text(cur().trans_id) +
                   " was stored; the next check is numbered from DAILY.DBF.");
    return 0;
}
