// The telnet server's loop behind board serve: one poll loop for every
// caller, their telnet links, their nodes and their doors.
#pragma once
#include <string>
#include <vector>

#include "tools/board_layout.h"

namespace board {

struct ServeOptions {
    std::string dir;      // the board
    std::string address;  // empty: both loopback addresses
    int port = 2323;
    int nodes = kNodes;
    bool demo = false;
    bool utf8 = false;
    int grace = 10;
    std::string door;  // empty: ckorval beside the board tool
    int stall = 60;
};

// One line of the server's log on standard output.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Serves callers on the listening sockets given until SIGINT, SIGTERM or
// SIGHUP and the end of every door; the exit code.
int run_server(const ServeOptions& opt, std::vector<int> listeners, const std::string& door_bin);

}  // namespace board
