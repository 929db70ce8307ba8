/*
 * Remembers in a small text file which process serves which node, for one holder of the board at a
 * time. A call to open must come first: it takes the lock, sets the path that saves write to and
 * loads the entries left behind. From then on set and clear change the map in memory and write it
 * out whole.
 */
#include "tools/telnet_owners.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/safefile.h"

namespace board {

unsigned long long process_start(pid_t pid) {
    if (pid <= 0) return 0;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return 0;
    // The name in parentheses may hold blanks; the fields after it do not.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, field;
    rest >> state;
    if (state == "Z" || state == "X") return 0;
    // The state is field 3; the loop drops fields 4 to 21, so the next read is field 22, the start
    // time in clock ticks since boot. A line that is too short leaves start at 0.
    for (int i = 4; i < 22 && rest >> field; ++i) {}
    unsigned long long start = 0;
    rest >> start;
    return start;
}

NodeOwners::~NodeOwners() {
    if (lock_ >= 0) close(lock_);
}

bool NodeOwners::open(const std::string& board_dir, std::string* error) {
    const std::string dir = board_dir + "/serve";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Close-on-exec keeps a program started from here from inheriting the lock; a door that
    // outlived the server would otherwise shut out the next one.
    lock_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        *error = errno == EWOULDBLOCK ? "another board serve serves " + board_dir : "cannot lock " + dir + "/lock";
        return false;
    }
    path_ = dir + "/nodes";
    const int fd = plat::open_regular(path_, O_RDONLY | O_NOFOLLOW);
    if (fd >= 0) {
        std::string text;
        char buf[4096];
        ssize_t n;
        while (text.size() < (1 << 16) && (n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        ::close(fd);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream f(line);
            int node = 0;
            long pid = 0;
            NodeOwner o;
            unsigned user = 0;
            // A line that fails a test is skipped, and a later line for the same node replaces an
            // earlier one.
            if (f >> node >> pid >> o.start >> user && node >= 1 && node <= 255 && pid >= 0 && pid < (1L << 30) &&
                user <= 0xFFFF) {
                o.pid = static_cast<pid_t>(pid);
                o.user = static_cast<uint16_t>(user);
                found_[node] = o;
            }
        }
    }
    // Starting from what was found keeps the first save from dropping the entries of other nodes;
    // found_ itself stays as read.
    now_ = found_;
    return true;
}

void NodeOwners::set(int node, const NodeOwner& owner) {
    now_[node] = owner;
    save();
}

void NodeOwners::clear(int node) {
    if (now_.erase(node)) save();
}

void NodeOwners::save() {
    std::string text;
    for (const auto& [node, o] : now_)
        text += std::to_string(node) + " " + std::to_string(o.pid) + " " + std::to_string(o.start) + " " +
                std::to_string(o.user) + "\n";
    plat::write_file_atomic(path_, text.data(), text.size(), 0600);
}

}  // namespace board
