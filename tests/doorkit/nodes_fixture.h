// A board for the node and node-message tests: node records and user names
// written as the host writes them, and the kit started on it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/doorvars.h"
#include "doorkit/nodes.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace test {

// NAME.DAT as the host writes it: each name padded with ETX to the field
// length, then CR LF. An empty name is a deleted user.
inline std::string names_dat(const std::vector<std::string>& names, size_t field = 25) {
    std::string out;
    for (std::string n : names) {
        n.resize(field, '\x03');
        out += n + "\r\n";
    }
    return out;
}

inline std::string node_bytes(const std::vector<node_record>& recs) {
    std::string out;
    for (const node_record& r : recs) {
        uint8_t b[NODE_RECORD_LEN];
        node_to_bytes(r, b);
        out.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    return out;
}

inline node_record in_use(uint16_t user, uint8_t activity = 0, uint16_t bps = 0, uint16_t flags = 0) {
    node_record r;
    r.node_status = NODE_INUSE;
    r.node_user = user;
    r.node_activity = activity;
    r.node_bps = bps;
    r.node_flags = flags;
    return r;
}

// The terminal double, a board of `nodes` nodes with the records given
// (missing ones idle; `file_records` cuts NODE.DAB short when >= 0) and the
// users The Sysop, John Caller (this caller, user 2), Mary Smith; the kit
// started for node `node` on a plain terminal.
struct NodeBoard {
    FakeTerminal term;
    std::unique_ptr<TempBoard> board;

    explicit NodeBoard(std::vector<node_record> recs = {}, int nodes = 3, int node = 1, int level = 50,
                       bool lower_case = false, int file_records = -1) {
        lower = lower_case;
        DropFileOptions opt;
        opt.nodes = nodes;
        opt.node = node;
        opt.level = level;
        opt.terminal = 'N';
        opt.lower_case_names = lower_case;
        board = std::make_unique<TempBoard>(opt);
        recs.resize(static_cast<size_t>(nodes));
        if (file_records >= 0) recs.resize(static_cast<size_t>(file_records));
        write_nodes(recs);
        board->write_file(board->data + (lower_case ? "user/name.dat" : "USER/NAME.DAT"),
                          names_dat({"The Sysop", "John Caller", "Mary Smith"}));
        board->init_kit();
        term.take();
    }

    std::string nodedab_path() const { return board->ctrl + (lower ? "node.dab" : "NODE.DAB"); }
    std::string msgs_dir() const { return board->data + (lower ? "msgs/" : "MSGS/"); }
    void write_nodes(const std::vector<node_record>& recs) { board->write_file(nodedab_path(), node_bytes(recs)); }
    // The record of node n as it is on disk now.
    node_record on_disk(unsigned n) const {
        std::string all = board->read_file(nodedab_path());
        node_record r;
        if (all.size() >= n * NODE_RECORD_LEN)
            r = node_from_bytes(reinterpret_cast<const uint8_t*>(all.data()) + (n - 1) * NODE_RECORD_LEN);
        return r;
    }

    bool lower = false;
};

}  // namespace test
