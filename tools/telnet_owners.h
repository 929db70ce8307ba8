// Which process serves which node, in the telnet server's own file
// DIR/serve/nodes, so that a server started after a crash knows the node
// records the last one left in use: "node pid start user" a line, the
// start being the process's start time, which tells a reused pid apart.
// A server holds DIR/serve/lock for its whole run: one server per board.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

namespace board {

struct NodeOwner {
    pid_t pid = 0;  // 0: the node was being made ready, no door yet
    unsigned long long start = 0;
    uint16_t user = 0;
};

// The start time of a living process (a zombie has ended); 0 when none.
unsigned long long process_start(pid_t pid);

class NodeOwners {
public:
    ~NodeOwners();
    // Takes the board; false with the reason (another server holds it).
    bool open(const std::string& board_dir, std::string* error);
    // What the file held when the board was taken.
    const std::map<int, NodeOwner>& found() const { return found_; }
    void set(int node, const NodeOwner& owner);
    void clear(int node);

private:
    void save();
    std::string path_;
    int lock_ = -1;
    std::map<int, NodeOwner> found_, now_;
};

}  // namespace board
