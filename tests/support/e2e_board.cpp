/*
 * Makes a throwaway board under /tmp and runs the door on it through a pseudo-terminal. The board
 * lives as long as the object: the constructor lays it out and the destructor deletes the whole
 * tree, so a session from start(), which runs inside that tree, should be gone first. The file
 * helpers take paths relative to root.
 */
#include "tests/support/e2e_board.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "doorkit/nodes.h"
#include "tools/board_layout.h"

namespace fs = std::filesystem;

namespace test {

E2EBoard::E2EBoard() {
    char tmpl[] = "/tmp/ckorval-e2e-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root = tmpl;
    std::string err;
    if (!board::lay_out(root, CKORVAL_BIN_DIR, &err)) throw std::runtime_error(err);
}

E2EBoard::~E2EBoard() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

std::vector<std::pair<std::string, std::string>> E2EBoard::env(int node) const {
    return {{"SBBSNODE", node_dir(node)}, {"SBBSNNUM", std::to_string(node)}, {"TERM", "ansi"}};
}

std::unique_ptr<PtySession> E2EBoard::start(const std::vector<std::string>& switches, int node,
                                            std::vector<std::pair<std::string, std::string>> extra_env) const {
    std::vector<std::string> argv{bin_path("ckorval")};
    argv.insert(argv.end(), switches.begin(), switches.end());
    auto e = env(node);
    // Appended, not merged: a name that env() already sets would stand twice in the child's
    // environment, so extra_env is for other names.
    e.insert(e.end(), extra_env.begin(), extra_env.end());
    return std::make_unique<PtySession>(argv, door(), e);
}

void E2EBoard::both_nodes_in_use() const {
    std::string bytes;
    for (uint16_t user : {uint16_t{2}, uint16_t{3}}) {
        node_record r;
        r.node_status = NODE_INUSE;
        r.node_activity = NODE_XTRN;
        r.node_user = user;
        r.node_detail = 1;  // the first external program; the drop file names none
        uint8_t b[NODE_RECORD_LEN];
        node_to_bytes(r, b);
        bytes.append(reinterpret_cast<const char*>(b), sizeof b);
    }
    // The records go in node order, user 2 for node 1 and user 3 for node 2, and replace the whole
    // file.
    write("ctrl/NODE.DAB", bytes);
}

// Through a descriptor closed on exec: a test thread that forks while
// another writes a program (SEND.EXE) must not carry the writer's descriptor
// into its child, or running the program fails with "Text file busy".
void E2EBoard::write(const std::string& rel, const std::string& bytes) const {
    const int fd = ::open((root + "/" + rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // A write may take fewer bytes than asked, so put counts what has landed and the next turn
    // goes on from there.
    for (size_t put = 0; put < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
        if (n <= 0 && errno != EINTR) break;
        if (n > 0) put += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A file that cannot be opened reads as an empty string; exists() tells a missing file from an
// empty one.
std::string E2EBoard::read(const std::string& rel) const {
    std::ifstream f(root + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool E2EBoard::exists(const std::string& rel) const { return fs::exists(root + "/" + rel); }

}  // namespace test
