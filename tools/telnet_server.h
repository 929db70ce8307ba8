// The telnet server's loop behind board serve: one poll loop for every
// caller, their telnet links, their nodes and their doors.
#pragma once
#include <string>
#include <vector>

#include "tools/board_layout.h"

namespace board {

// How the doors send code page 437: as the caller's terminal type asks,
// or the same for every caller.
enum class Charset { ByTerminal, Utf8, Cp437 };

struct ServeOptions {
    std::string dir;      // the board
    std::string address;  // empty: both loopback addresses
    int port = 2323;
    int nodes = kNodes;
    bool demo = false;
    Charset charset = Charset::ByTerminal;
    int grace = 10;
    std::string door;  // empty: ckorval beside the board tool
    int stall = 60;
    int login_idle = 60;           // seconds without a key at the login prompt
    int login_time = 120;          // seconds for the whole login
    int per_address = 2;           // lines at once from one address
    int time_left = 3600;          // the drop file's time left: each session's cap
    int input_rate = 4096;         // bytes a second a caller may send (after a burst)
    std::vector<std::string> env;  // NAME=VALUE for every door
};

// One line of the server's log on standard output: the time, the caller's
// address and the node ("-" for none), then the text.
void log_line(const std::string& address, int node, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

class NodeOwners;

// Serves callers on the listening sockets given until SIGINT, SIGTERM or
// SIGHUP and the end of every door; owners is the board, taken by this
// server (NodeOwners::open). The exit code.
int run_server(const ServeOptions& opt, std::vector<int> listeners, const std::string& door_bin, NodeOwners& owners);

}  // namespace board
