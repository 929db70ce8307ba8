/*
 * Looks up callers in the board's user base and runs the door for them on a pseudo-terminal. A
 * KnownCaller from find_user goes to start_door, which writes the node's drop file, marks the node
 * busy in NODE.DAB and forks the door. On success the pid and the master end pass to the caller
 * through DoorRun. free_node takes the busy mark back, and start_door calls it itself when the
 * fork fails.
 */
#include "tools/telnet_node.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dospath.h"

namespace fs = std::filesystem;

namespace board {
namespace {

constexpr size_t kNameField = 25;  // the part of a NAME.DAT record that is compared

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The name of a NAME.DAT record: up to the first ETX, trailing blanks and
// controls dropped.
std::string record_name(const char* rec) {
    std::string s(rec, kNameField);
    // Without an ETX, find gives npos and substr keeps the whole field.
    s = s.substr(0, s.find('\x03'));
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

}  // namespace

// A caller's number is the 1-based position of the record, so blank records are skipped but still
// counted. Case is ignored and the first match wins; found is left untouched when nothing matches.
bool find_user(const std::string& board_dir, const std::string& name, KnownCaller* found) {
    std::ifstream f(plat::dos_path(board_dir + "/data/USER/NAME.DAT"), std::ios::binary);
    if (!f || name.empty()) return false;
    char probe[32] = {};
    f.read(probe, 26);
    // A CR right after the 25-byte name means 27-byte records; anything else, a file under 26
    // bytes included, is read as 32. Such a short read sets the fail bits, so clear() must come
    // before seekg.
    const size_t reclen = probe[25] == '\r' ? 27 : 32;
    f.clear();
    f.seekg(0);
    const std::string want = upper(name);
    std::vector<char> rec(reclen);
    // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop.
    for (uint32_t number = 1; number <= 0xFFFF && f.read(rec.data(), static_cast<std::streamsize>(reclen)); ++number) {
        std::string n = record_name(rec.data());
        if (n.empty() || upper(n) != want) continue;
        *found = {};
        for (int node = 1; node <= kNodes; ++node)
            if (sample_caller(node).number == number) *found = known(sample_caller(node));
        // The name as the base spells it replaces the sample caller's.
        found->name = n;
        found->number = static_cast<uint16_t>(number);
        return true;
    }
    return false;
}

KnownCaller known(const Caller& c) { return {c.name, c.number, c.phone, c.address, c.location, c.zip}; }

// The comparison is exact, so ttype must be upper case; an empty or unknown type gives 'Y'.
char terminal_kind(const std::string& ttype) {
    static const char* const plain[] = {"DUMB", "TTY"};
    for (const char* p : plain)
        if (ttype == p) return 'N';
    return 'Y';
}

void set_window(int master, int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master, TIOCSWINSZ, &ws);
}

// Only grows the file, to 15 bytes a node: 4 nodes need 60 bytes. A missing file is not created
// but returns false.
bool ensure_node_records(const std::string& board_dir, int nodes) {
    const std::string path = plat::dos_path(board_dir + "/ctrl/NODE.DAB");
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return false;
    const auto want = static_cast<std::uintmax_t>(nodes) * 15;
    if (size < want) fs::resize_file(path, want, ec);  // the new bytes are zero: waiting for call
    return !ec;
}

void free_node(const std::string& board_dir, int node) {
    mark_node(plat::dos_path(board_dir + "/ctrl/NODE.DAB"), node, false, 0);
}

bool start_door(const std::string& board_dir, const std::string& door_bin, int node, int nodes, const KnownCaller& c,
                Terminal term, int cols, bool utf8, DoorRun* run, std::string* error) {
    // Found under any case the board spells them in (a host on Linux
    // writes node1/xtrn.dat).
    const std::string node_dir = plat::dos_path(board_dir + "/node" + std::to_string(node)) + "/";
    const std::string door_dir = plat::dos_path(board_dir + "/door");
    std::error_code ec;
    fs::create_directories(node_dir, ec);
    const std::string drop = plat::dos_path(node_dir + "XTRN.DAT");
    // Borrows the strings of c, which must outlive it.
    const Caller caller{c.name.c_str(), c.number, c.phone.c_str(), c.address.c_str(), c.location.c_str(), c.zip.c_str()};
    {
        std::ofstream f(drop, std::ios::binary | std::ios::trunc);
        f << drop_file(caller, node, nodes, term);
        if (!f) {
            *error = "cannot write " + drop;
            return false;
        }
    }
    const std::string amount = plat::dos_path(door_dir + "/AMOUNT." + std::to_string(node));
    // An order already there is kept.
    if (!fs::exists(amount)) std::ofstream(amount, std::ios::binary) << kSampleOrder;

    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(term.rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        *error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Keeps the master out of the door and of doors started later, so closing it here really hangs
    // up the terminal.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    mark_node(plat::dos_path(board_dir + "/ctrl/NODE.DAB"), node, true, c.number);

    const std::string nnum = std::to_string(node);
    pid_t pid = fork();
    if (pid == 0) {
        // The server blocks its signals for signalfd and ignores SIGPIPE;
        // the door starts with neither.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        setsid();
        // Only a session leader can take a controlling terminal, hence setsid first.
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        // A slave numbered 0 to 2 is itself a standard stream and must stay open.
        if (slave > 2) close(slave);
        if (chdir(door_dir.c_str()) != 0) _exit(126);
        setenv("SBBSNODE", node_dir.c_str(), 1);
        setenv("SBBSNNUM", nnum.c_str(), 1);
        if (utf8) setenv("CKORVAL_UTF8", "1", 1);
        // Runs after chdir, so a relative door_bin is looked up from the door's directory.
        execl(door_bin.c_str(), door_bin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this copy open, the master would never report that the door has gone.
    close(slave);
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        close(master);
        free_node(board_dir, node);
        return false;
    }
    run->pid = pid;
    run->master = master;
    return true;
}

}  // namespace board
