// The door's own process-wide state: the switches, the configuration
// settings, the shared results and the values the door's modules keep
// between calls. The transaction table is in record.h.
//
// Every value lives in one object, door::state, whose members carry their
// start values; door::reset_doorstate() assigns a fresh one (and a fresh
// table), so no value can be left out of a reset. The door's code writes
// the members by their plain names: references in namespace door, bound to
// the members, which each source file that uses them brings into view with
// its own using-directive (never a header's: a name of the door's must not
// reach a file that does not ask for it).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

namespace door {

// The configuration settings, KORVAL.CFG's twelve lines.
struct Settings {
    char mer_id[6]{};
    // The answer to "Is this a production account", as noyes gives it: 0
    // for a (paperless) production account, 1 for an ordinary one. 0 stores
    // new transactions with account type "E".
    int16_t is_prod = 0;
    char sub_id[6]{};
    char wa_id[7]{};
    char pay_to[41]{};
    char ck_guar[2]{};
    char ck_verify[2]{};
    int16_t maint_user = 0;
    char message_base[81]{};
    char is_it_mail[2]{};
    char time_zone[4]{};
    char is_canadian[2]{};
};

// How far the run has come, set by the door's code as it goes.
enum class Reached : uint8_t {
    Start,           // no caller's session (/C, /V, /M before its code is decided)
    SessionBegun,    // a caller's session: an end now is an abandoned one
    CheckGiven,      // the verification item is given: an end now stores the check first
    StoreBegun,      // the store is under way: an end before it is done is an abandoned one
    CheckStored,     // the check is stored: an end now is an ordinary one
    RunCodeDecided,  // the /M run's exit code is decided: every end keeps it
};

struct DoorState {
    // Switches
    uint8_t config = 0;   // /C
    uint8_t view = 0;     // /V
    uint8_t process = 0;  // /M
    uint8_t resend = 0;   // /RESEND: /M sends a day whose outcome is unknown

    Settings settings;  // KORVAL.CFG

    // How far the run has come, and the /M run's exit code once decided
    // (ending.h): the main path decides from them what an end means.
    Reached reached = Reached::Start;
    int run_code = 0;

    // Shared results
    time_t now = 0;       // set when check entry begins and at the log write
    char filespec[13]{};  // base name of the day's archive

    // The node number used in file names (AMOUNT.<n>, ABORTED.<n>):
    // SBBSNNUM when it is a decimal number, else the drop file's node number.
    char node_number_text[8]{};

    // "Y" (either case) when the caller may change the amount; the amount
    // file's third line by its first character (amount.h).
    char allow_change[2]{};
};

extern DoorState state;

// What the transmission run met besides the program's own result, for the
// sysop's report (transmit.h). Kept apart from DoorState, which must be
// constant-initialised; reset_doorstate clears it with the rest.
extern std::string run_notes;

// The program's version, "1.2b", for --version.
extern const char* const door_version;

// The service's support telephone number shown in the sysop's texts; fixed
// when the program is built (CKORVAL_SUPPORT_PHONE).
extern const char* const support_phone;

// Everything back to its start value, the transaction table too, for tests.
void reset_doorstate();

// The door's names for its state: references to the members of door::state,
// bound at compile time (constinit), so they hold before any static
// initialiser runs.
constinit inline auto& config = state.config;
constinit inline auto& view = state.view;
constinit inline auto& process = state.process;
constinit inline auto& resend = state.resend;

constinit inline auto& mer_id = state.settings.mer_id;
constinit inline auto& is_prod = state.settings.is_prod;
constinit inline auto& sub_id = state.settings.sub_id;
constinit inline auto& wa_id = state.settings.wa_id;
constinit inline auto& pay_to = state.settings.pay_to;
constinit inline auto& ck_guar = state.settings.ck_guar;
constinit inline auto& ck_verify = state.settings.ck_verify;
constinit inline auto& maint_user = state.settings.maint_user;
constinit inline auto& message_base = state.settings.message_base;
constinit inline auto& is_it_mail = state.settings.is_it_mail;
constinit inline auto& time_zone = state.settings.time_zone;
constinit inline auto& is_canadian = state.settings.is_canadian;

constinit inline auto& now = state.now;
constinit inline auto& filespec = state.filespec;
constinit inline auto& node_number_text = state.node_number_text;

constinit inline auto& allow_change = state.allow_change;

}  // namespace door
