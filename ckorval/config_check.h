// Whether KORVAL.CFG can serve a transaction, checked before a caller's
// session and the transmission run. Only the sysop's dialogue (/C) ever
// writes the file; a caller never sees it.
#pragma once
#include <string>
#include <vector>

// Loads the settings from KORVAL.CFG without ever running the dialogue and
// returns what keeps them from serving a transaction, one text per fault
// naming the file and its line: a file that is missing, not a regular
// file or unreadable; a merchant ID that is not 1 to 5 letters or digits;
// check options other than T or F; a maintenance user that is 0 or not in
// USER/NAME.DAT; an empty message base path, or one longer than 80
// characters. Empty when usable.
std::vector<std::string> configuration_faults();

// The rules behind those faults, one setting each: the fault's text, empty
// when the value keeps to the rule. The sysop's dialogue refuses at its
// question what these refuse. message_base_fault also refuses a path that
// KORVAL.CFG held longer than its 80-character field (config.h).
std::string merchant_id_fault(const char* id);
std::string check_option_fault(const char* name, const char* option);  // name: "guarantee", "verify"
std::string maint_user_fault(int user);
std::string message_base_fault(const char* path);

// Before a caller's session or /M: loads KORVAL.CFG and, when it cannot
// serve, ends the run. A caller is told the door is not set up yet, the
// sysop (user 1) gets the faults in a message, and the session ends through
// the abort path (code 1). /M ends sending nothing, through
// refuse_run_configuration (code 2).
void require_configure();
