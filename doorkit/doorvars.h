// The door kit's session globals: the caller, the board, the limits and the
// screen and input state. Filled by initdata() from the host's drop file;
// process-wide for the whole run, as the host's doors have always had them.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <ctime>

// Directories and board
extern char node_dir[128];
extern char ctrl_dir[128];
extern char data_dir[128];
extern char sys_name[41];
extern char sys_op[41];
extern char sys_guru[41];
extern uint8_t sys_nodes;
extern uint8_t node_num;
extern uint16_t total_xtrns;
extern char** xtrn;
extern const char* const kit_ver;

// The caller
extern char user_name[26];
extern char user_realname[26];
extern uint16_t user_number;
extern uint8_t user_level;
extern uint8_t user_misc;
extern uint8_t user_rows;
extern uint32_t user_cdt;
extern char user_birth[9];
extern char user_sex;
extern char user_phone[13];
extern char user_address[31];
extern char user_location[31];
extern char user_zipcode[11];
extern char user_flags1[27];
extern char user_flags2[27];
extern char user_flags3[27];
extern char user_flags4[27];
extern char user_exempt[27];
extern char user_rest[27];
extern uint32_t user_expire;
extern uint16_t timeleft;
extern time_t starttime;

// Modem and line
extern uint8_t com_port;
extern int16_t com_irq;
extern uint16_t com_base;
extern uint32_t com_rate;
extern uint8_t mdm_misc;
extern char mdm_init[64];
extern char mdm_spec[64];
extern char mdm_term[64];
extern char mdm_dial[64];
extern char mdm_offh[64];
extern char mdm_answ[64];
// The host's modem status address ("modem status register"; bit 15 of the
// word there is the carrier). Read and kept; here the carrier is the
// connection itself (terminal.h).
extern uint32_t msr;
// The multitasker kind for giving time slices away ("mswait type"): bit 0
// DOS idle call, bit 1 multitasker release. Read and kept; every wait here
// sleeps in poll().
extern uint16_t mswtyp;

// Screen, input and kit state
extern uint8_t curatr;   // the attribute in force on the caller's screen
extern int8_t lncntr;    // lines written since the last pause, clear screen or key read
extern uint8_t tos;      // "top of screen": 1 after a clear screen, 0 after the next LF
extern uint8_t mnelow;   // attribute of menu text (mnemonics)
extern uint8_t mnehigh;  // attribute of a menu's hot-key letters
extern volatile uint8_t aborted;  // also set from the SIGINT handler
extern uint16_t sec_warn;     // seconds without a key before the inactivity warning
extern uint16_t sec_timeout;  // seconds without a key before the session ends
// Keys pushed back (ungetkey): a ring, empty when bot equals top.
extern uint8_t keybuf[256];
extern uint16_t keybufbot;  // the next key to take
extern uint16_t keybuftop;  // the next free place
extern char lbuf[512];      // copy of the bytes written on the current line
extern uint16_t lbuflen;
extern uint8_t latr;        // "line attribute": curatr when the line's first byte went out
// Lines saved while a hot key interrupts them, put back afterwards.
extern char slbuf[4][513];
extern uint8_t slatr[4];    // each saved line's attribute (latr)
extern uint8_t slcnt;       // "saved line count": how many of slbuf are in use
extern char wordwrap[81];   // the word the line editor carries to its next line
extern uint16_t nonodemsg;  // set: no node-message and node-list hot keys
extern uint8_t lastnodemsg; // the node last sent a message, the dialogue's default
extern int nodefile;  // NODE.DAB, open for the session; -1 when closed
extern uint8_t name_len;

// Every global back to its value before initdata(), for tests.
void reset_doorvars();
