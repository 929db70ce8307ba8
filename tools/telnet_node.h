// What the sample board's telnet server does around one door run, as a
// host does it: the caller's user record, the node's drop file and node
// record, and the door on a pseudo-terminal of its own.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/board_layout.h"
#include "tools/telnet_owners.h"

namespace board {

// A caller known to the board: the name as NAME.DAT spells it, and the
// details the drop file gives (empty for users the sample board has none of).
struct KnownCaller {
    std::string name;
    uint16_t number = 0;
    std::string phone, address, location, zip;
};

// Looks a name up in DIR/data/USER/NAME.DAT without regard to case;
// false when no user has it.
bool find_user(const std::string& board_dir, const std::string& name, KnownCaller* found);
KnownCaller known(const Caller& c);

// A terminal that says it knows no ANSI (DUMB, TTY): the door cannot
// serve it. Any other type, and none, is taken for ANSI.
bool knows_no_ansi(const std::string& ttype);

// Whether a terminal of this type shows UTF-8 rather than code page 437:
// the terminals of Linux and its multiplexers (xterm, screen, tmux, linux
// and the like) do; ANSI, ANSI-BBS, the BBS terminals, and no type, do not.
bool wants_utf8(const std::string& ttype);

// The door's window from what the client told (0 when nothing): rows from
// 5 to 255 and columns from 1 to 1000 are taken, others give 24 by 80.
struct Window {
    int rows = 24, cols = 80;
};
Window clamp_window(int rows, int cols);

struct DoorRun {
    pid_t pid = -1;
    int master = -1;  // the pseudo-terminal's master side, non-blocking
    int err = -1;     // the door's standard error, non-blocking
};

struct DoorSetup {
    int node = 0, nodes = 0;
    KnownCaller caller;
    Window window;
    std::string ttype;  // the client's terminal type, for TERM
    bool utf8 = false;
    int time_left = 3600;          // the drop file's time left, in seconds
    std::vector<std::string> env;  // NAME=VALUE the sysop added
};

// Lays node ready for the caller (drop file, sample order when missing,
// owner noted, record in use) and starts door_bin in DIR/door on a new
// pseudo-terminal, raw before the door runs, its standard error apart.
// The door's environment is only SBBSNODE, SBBSNNUM, PATH, TERM, LANG,
// CKORVAL_UTF8 when utf8, and setup.env.
bool start_door(const std::string& board_dir, const std::string& door_bin, const DoorSetup& setup, NodeOwners& owners,
                DoorRun* run, std::string* error);

// Tells the door's terminal a new window size.
void set_window(int master, Window w);

// Gives NODE.DAB a record for each of nodes nodes (a new one waits for a
// call), so that every door's node list finds all of them.
bool ensure_node_records(const std::string& board_dir, int nodes);

// The node's record waits for a call again.
void free_node(const std::string& board_dir, int node);

}  // namespace board
