// --help and --version.
#include "ckorval/usage.h"

#include <cstdio>
#include <cstring>

#include "ckorval/doorstate.h"
#include "doorkit/doorvars.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

const char* usage_text() {
    return "Usage: ckorval [/C | /M | /V]\n"
           "       ckorval NODE-DIRECTORY [/C | /M | /V]   (when SBBSNODE is unset)\n"
           "\n"
           "The check payment door. A bulletin-board host starts it for one caller on one\n"
           "node, with the door's directory as the current directory and the caller's\n"
           "connection (a terminal, a pipe or a socket) on standard input and output.\n"
           "\n"
           "Switches (any case; /C wins over /V, /V over /M):\n"
           "  (none)     a caller's session\n"
           "  /C         the sysop's configuration dialogue; writes KORVAL.CFG\n"
           "  /V         shows the transaction log KORVAL.LOG\n"
           "  /M         the transmission run: packs DAILY.DBF and runs SEND.EXE\n"
           "  /M /RESEND sends a day whose earlier transmission has no known outcome\n"
           "             (ask the service first whether it arrived)\n"
           "  --help     this text\n"
           "  --version  the door's and the door kit's versions\n"
           "\n"
           "The sysop's switches (no session is run):\n"
           "  --check [NODEDIR]  checks the node and the door's directory before the first\n"
           "                     caller, one line per item; changes nothing; exit 0 when a\n"
           "                     session and /M would work, 1 otherwise\n"
           "  --status [--json]  the day at a glance: checks and total, room left, first\n"
           "                     check, messages owed, the last /M run, the store lock\n"
           "  --init-door DIR    copies the default display files into DIR, keeping what\n"
           "                     is there\n"
           "\n"
           "Environment:\n"
           "  SBBSNODE      the node directory, holding the drop file XTRN.DAT (required,\n"
           "                or the first argument that is not a switch)\n"
           "  SBBSNNUM      the node number, naming AMOUNT.<n> and ABORTED.<n>\n"
           "                (the drop file's node number when unset)\n"
           "  CKORVAL_UTF8  1: code page 437 output sent as UTF-8, for UTF-8 terminals\n"
           "  CKORVAL_SEND  the transmission program /M runs instead of SEND.EXE in the\n"
           "                door's directory; run directly with the archive's name\n"
           "  CKORVAL_SEND_LIMIT  seconds the transmission program may run (default 900);\n"
           "                one still running then is stopped (exit code 8 below)\n"
           "\n"
           "Exit codes: 0 a stored check (a session limit or a hang-up after the\n"
           "verification item still stores it), a completed mode, a configuration or\n"
           "log failure; 1 no node directory, a drop-file failure, a session that ends\n"
           "before its check is stored (abandoned, refused, a session limit or a\n"
           "hang-up: ABORTED.<node> is left), a full day, a sequence file that cannot\n"
           "be written.\n"
           "\n"
           "Exit codes of /M (each cause is also in QUVSEND.LOG and the sysop's report):\n"
           "   0  the day was sent and its files deleted; nothing to send; or a day\n"
           "      found sent already, its deletions now finished\n"
           "   1  no node directory, a drop-file failure\n"
           "   2  KORVAL.CFG missing or refused\n"
           "   3  the store lock could not be had (another node held the day's files)\n"
           "   4  DAILY.DBF cannot be read, or its merchant ID cannot name the archive\n"
           "   5  the copy, an archive, QUV_SENT.ZIP or QUVSEND.LOG failed: nothing sent\n"
           "   6  the transmission program is missing or not executable\n"
           "   7  the transmission program reported failure\n"
           "   8  the transmission program was stopped at CKORVAL_SEND_LIMIT\n"
           "   9  the day was sent but its files could not be deleted\n"
           "  10  an earlier transmission has no recorded outcome: run /M /RESEND\n"
           "\n"
           "The install guide: " CKORVAL_DOC_DIR
           "/INSTALL.md\n"
           "(docs/INSTALL.md in the source tree); man ckorval.\n";
}

const char* version_text() {
    // Static, so the returned pointer stays valid after the return; each call writes the same
    // buffer again, and a text over 63 characters would be cut.
    static char text[64];
    std::snprintf(text, sizeof text, "ckorval %s (door kit %s)\n", door_version, kit_ver);
    return text;
}

bool print_usage_or_version(int argc, char** argv) {
    // Starts at 1 to pass over the program name. The comparison is exact, so "--HELP" is not
    // recognised, and "--version --help" prints the version alone.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage_text(), stdout);
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::fputs(version_text(), stdout);
            return true;
        }
    }
    return false;
}
