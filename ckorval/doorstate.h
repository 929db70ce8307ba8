// The door's own process-wide state: the switches, the configuration
// settings, and the shared results. The transaction table is in record.h.
#pragma once
#include <cstdint>
#include <ctime>

// Switches
extern uint8_t config;   // /C
extern uint8_t view;     // /V
extern uint8_t process;  // /M

// Configuration settings (KORVAL.CFG)
extern char mer_id[6];
// The answer to "Is this a production account", as noyes gives it: 0 for
// a (paperless) production account, 1 for an ordinary one. 0 stores new
// transactions with account type "E".
extern int16_t is_prod;
extern char sub_id[6];
extern char wa_id[7];
extern char pay_to[41];
extern char ck_guar[2];
extern char ck_verify[2];
extern int16_t maint_user;
extern char message_base[81];
extern char is_it_mail[2];
extern char time_zone[4];
extern char is_canadian[2];

// Shared results
extern int16_t error;      // last transmission or forwarding step; 0 success
extern char command[120];  // the command line being carried out
extern time_t now;         // set when check entry begins and at the log write
extern char filespec[13];  // base name of the day's archive

// The node number used in file names (AMOUNT.<n>, ABORTED.<n>): SBBSNNUM
// when it is a decimal number, else the drop file's node number.
extern char node_number_text[8];

// The program's version, "1.2b", for --version.
extern const char* const door_version;

// The service's support telephone number shown in the sysop's texts; fixed
// when the program is built (CKORVAL_SUPPORT_PHONE).
extern const char* const support_phone;

// Everything back to its start value, for tests.
void reset_doorstate();
