// The door kit's session state: the board, the caller, the screen and the
// keys. Filled by initdata() from the host's drop file; process-wide for
// the whole run, as the host's doors have always had them.
//
// Every value lives in one object, kit::vars, whose members carry their
// start values; kit::reset_doorvars() assigns a fresh one, so no member can
// be left out of a reset. The kit and its users write the members by their
// plain names (node_dir, curatr, ...): references bound to the members,
// declared below the struct.
#pragma once
#include <csignal>
#include <cstdint>
#include <ctime>
#include <initializer_list>

namespace kit {

// The board and this node, from the drop file and the host's files.
struct Board {
    char node_dir[128]{};
    char ctrl_dir[128]{};
    char data_dir[128]{};
    char sys_name[41]{};
    char sys_op[41]{};
    char sys_guru[41]{};
    uint8_t sys_nodes = 0;
    uint8_t node_num = 0;
    uint16_t total_xtrns = 0;
    char** xtrn = nullptr;  // total_xtrns heap copies; freed by reset_doorvars()
    int nodefile = -1;      // NODE.DAB, open for the session; -1 when closed
    uint8_t name_len = 30;  // the names' length in USER/NAME.DAT (25 or 30)
};

// The caller, as the host hands them over, and the time the session has.
struct Caller {
    char user_name[26]{};
    char user_realname[26]{};
    uint16_t user_number = 0;
    uint8_t user_level = 0;
    uint8_t user_misc = 0;
    uint8_t user_rows = 0;
    uint32_t user_cdt = 0;
    char user_birth[9]{};
    char user_sex = 0;
    char user_phone[13]{};
    char user_address[31]{};
    char user_location[31]{};
    char user_zipcode[11]{};
    char user_flags1[27]{};
    char user_flags2[27]{};
    char user_flags3[27]{};
    char user_flags4[27]{};
    char user_exempt[27]{};
    char user_rest[27]{};
    uint32_t user_expire = 0;
    uint16_t timeleft = 0;
    time_t starttime = 0;
};

// What the kit knows of the caller's screen.
struct Screen {
    uint8_t curatr = 0;    // the attribute in force on the caller's screen
    int8_t lncntr = 0;     // lines written since the last pause, clear screen or key read
    uint8_t tos = 0;       // "top of screen": 1 after a clear screen, 0 after the next LF
    uint8_t mnelow = 2;    // attribute of menu text (mnemonics)
    uint8_t mnehigh = 15;  // attribute of a menu's hot-key letters
    char lbuf[512]{};      // copy of the bytes written on the current line
    uint16_t lbuflen = 0;
    uint8_t latr = 0;  // "line attribute": curatr when the line's first byte went out
    // Lines saved while a hot key interrupts them, put back afterwards.
    char slbuf[4][513]{};
    uint8_t slatr[4]{};  // each saved line's attribute (latr)
    uint8_t slcnt = 0;   // "saved line count": how many of slbuf are in use
};

// The keys and their limits.
struct Input {
    uint16_t sec_warn = 180;     // seconds without a key before the inactivity warning
    uint16_t sec_timeout = 300;  // seconds without a key before the session ends
    // Keys pushed back (ungetkey): a ring, empty when bot equals top.
    uint8_t keybuf[256]{};
    uint16_t keybufbot = 0;   // the next key to take
    uint16_t keybuftop = 0;   // the next free place
    char wordwrap[81]{};      // the word the line editor carries to its next line
    uint16_t nonodemsg = 0;   // set: no node-message and node-list hot keys
    uint8_t lastnodemsg = 0;  // the node last sent a message, the dialogue's default
};

struct DoorVars {
    Board board;
    Caller caller;
    Screen screen;
    Input input;
};

extern DoorVars vars;

// Set by Ctrl-C and by the SIGINT handler (cbreakh), so it stays outside
// DoorVars: a signal handler may only store to a volatile sig_atomic_t,
// and a whole-struct assignment must never race with it.
extern volatile std::sig_atomic_t aborted;

// The version of the kit, shown by the door's welcome screen.
inline constexpr const char* kit_ver = "2.32";

// Every value back to its start before initdata(): frees the external
// program names, closes NODE.DAB, assigns a fresh DoorVars, clears aborted
// and the output routines' own state. For tests and fuzz targets.
void reset_doorvars();

}  // namespace kit

using kit::aborted;
using kit::kit_ver;
using kit::reset_doorvars;

// The kit's names for its state: references to the members of kit::vars,
// bound at compile time (constinit), so they hold before any static
// initialiser runs.
constinit inline auto& node_dir = kit::vars.board.node_dir;
constinit inline auto& ctrl_dir = kit::vars.board.ctrl_dir;
constinit inline auto& data_dir = kit::vars.board.data_dir;
constinit inline auto& sys_name = kit::vars.board.sys_name;
constinit inline auto& sys_op = kit::vars.board.sys_op;
constinit inline auto& sys_guru = kit::vars.board.sys_guru;
constinit inline auto& sys_nodes = kit::vars.board.sys_nodes;
constinit inline auto& node_num = kit::vars.board.node_num;
constinit inline auto& total_xtrns = kit::vars.board.total_xtrns;
constinit inline auto& xtrn = kit::vars.board.xtrn;

constinit inline auto& user_name = kit::vars.caller.user_name;
constinit inline auto& user_realname = kit::vars.caller.user_realname;
constinit inline auto& user_number = kit::vars.caller.user_number;
constinit inline auto& user_level = kit::vars.caller.user_level;
constinit inline auto& user_misc = kit::vars.caller.user_misc;
constinit inline auto& user_rows = kit::vars.caller.user_rows;
constinit inline auto& user_cdt = kit::vars.caller.user_cdt;
constinit inline auto& user_birth = kit::vars.caller.user_birth;
constinit inline auto& user_sex = kit::vars.caller.user_sex;
constinit inline auto& user_phone = kit::vars.caller.user_phone;
constinit inline auto& user_address = kit::vars.caller.user_address;
constinit inline auto& user_location = kit::vars.caller.user_location;
constinit inline auto& user_zipcode = kit::vars.caller.user_zipcode;
constinit inline auto& user_flags1 = kit::vars.caller.user_flags1;
constinit inline auto& user_flags2 = kit::vars.caller.user_flags2;
constinit inline auto& user_flags3 = kit::vars.caller.user_flags3;
constinit inline auto& user_flags4 = kit::vars.caller.user_flags4;
constinit inline auto& user_exempt = kit::vars.caller.user_exempt;
constinit inline auto& user_rest = kit::vars.caller.user_rest;
constinit inline auto& user_expire = kit::vars.caller.user_expire;
constinit inline auto& timeleft = kit::vars.caller.timeleft;
constinit inline auto& starttime = kit::vars.caller.starttime;

constinit inline auto& curatr = kit::vars.screen.curatr;
constinit inline auto& lncntr = kit::vars.screen.lncntr;
constinit inline auto& tos = kit::vars.screen.tos;
constinit inline auto& mnelow = kit::vars.screen.mnelow;
constinit inline auto& mnehigh = kit::vars.screen.mnehigh;
constinit inline auto& sec_warn = kit::vars.input.sec_warn;
constinit inline auto& sec_timeout = kit::vars.input.sec_timeout;
constinit inline auto& keybuf = kit::vars.input.keybuf;
constinit inline auto& keybufbot = kit::vars.input.keybufbot;
constinit inline auto& keybuftop = kit::vars.input.keybuftop;
constinit inline auto& lbuf = kit::vars.screen.lbuf;
constinit inline auto& lbuflen = kit::vars.screen.lbuflen;
constinit inline auto& latr = kit::vars.screen.latr;
constinit inline auto& slbuf = kit::vars.screen.slbuf;
constinit inline auto& slatr = kit::vars.screen.slatr;
constinit inline auto& slcnt = kit::vars.screen.slcnt;
constinit inline auto& wordwrap = kit::vars.input.wordwrap;
constinit inline auto& nonodemsg = kit::vars.input.nonodemsg;
constinit inline auto& lastnodemsg = kit::vars.input.lastnodemsg;
constinit inline auto& nodefile = kit::vars.board.nodefile;
constinit inline auto& name_len = kit::vars.board.name_len;
