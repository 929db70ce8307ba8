// What the sample board's telnet server does around one door run, as a
// host does it: the caller's user record, the node's drop file and node
// record, and the door on a pseudo-terminal of its own.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tools/board_layout.h"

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

// The drop file's terminal line for a telnet terminal type: plain for a
// terminal that says it knows no ANSI, ANSI in colour otherwise (an
// unknown type too).
char terminal_kind(const std::string& ttype);

struct DoorRun {
    pid_t pid = -1;
    int master = -1;  // the pseudo-terminal's master side, non-blocking
};

// Lays node ready for the caller (drop file, sample order when missing,
// record in use) and starts door_bin in DIR/door on a new pseudo-terminal
// of rows x cols, with SBBSNODE and SBBSNNUM set (and CKORVAL_UTF8 with utf8).
bool start_door(const std::string& board_dir, const std::string& door_bin, int node, int nodes, const KnownCaller& c,
                Terminal term, int cols, bool utf8, DoorRun* run, std::string* error);

// Tells the door's terminal a new window size.
void set_window(int master, int rows, int cols);

// Gives NODE.DAB a record for each of nodes nodes (a new one waits for a
// call), so that every door's node list finds all of them.
bool ensure_node_records(const std::string& board_dir, int nodes);

// The node's record waits for a call again.
void free_node(const std::string& board_dir, int node);

}  // namespace board
