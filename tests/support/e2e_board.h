// A sample board in a temporary directory for end-to-end runs of the real
// door, laid out as the board tool lays it out.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pty_session.h"

namespace test {

class E2EBoard {
public:
    E2EBoard();
    ~E2EBoard();
    E2EBoard(const E2EBoard&) = delete;
    E2EBoard& operator=(const E2EBoard&) = delete;

    std::string root;  // the board; root + "/door" is the door's directory
    std::string door() const { return root + "/door"; }
    std::string node_dir(int node) const { return root + "/node" + std::to_string(node) + "/"; }

    // The environment a host gives the door on a node.
    std::vector<std::pair<std::string, std::string>> env(int node = 1) const;
    // Starts build/bin/ckorval with the switches given, as the host would.
    std::unique_ptr<PtySession> start(const std::vector<std::string>& switches = {}, int node = 1,
                                      std::vector<std::pair<std::string, std::string>> extra_env = {}) const;

    // Marks both nodes in use (users 2 and 3, running external program 1),
    // so that node 1's node dialogue offers node 2 and the node list shows both.
    void both_nodes_in_use() const;

    void write(const std::string& rel, const std::string& bytes) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
};

}  // namespace test
