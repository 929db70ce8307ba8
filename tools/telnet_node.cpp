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
#include <cstdlib>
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

bool knows_no_ansi(const std::string& ttype) {
    const std::string t = upper(ttype);
    return t == "DUMB" || t == "TTY";
}

bool wants_utf8(const std::string& ttype) {
    static const char* const utf8_families[] = {"XTERM", "SCREEN",      "TMUX",   "LINUX",     "RXVT",
                                                "URXVT", "KONSOLE",     "GNOME",  "VTE",       "ALACRITTY",
                                                "KITTY", "XTERM-KITTY", "FOOT",   "WEZTERM",   "ST",
                                                "PUTTY", "ITERM",       "MLTERM", "TERMINATOR"};
    const std::string t = upper(ttype);
    for (const char* f : utf8_families) {
        const std::string family = f;
        // "xterm", "xterm-256color", "screen.xterm-256color", but not "stx".
        if (t.rfind(family, 0) == 0 && (t.size() == family.size() || t[family.size()] == '-' ||
                                        t[family.size()] == '.' || t[family.size()] == '+'))
            return true;
    }
    return false;
}

Window clamp_window(int rows, int cols) {
    Window w;
    if (rows >= 5 && rows <= 255) w.rows = rows;
    if (cols >= 1 && cols <= 1000) w.cols = cols;
    return w;
}

void set_window(int master, Window w) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(w.rows);
    ws.ws_col = static_cast<unsigned short>(w.cols);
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

namespace {

// TERM for the door: the client's type in lower case when it is a plain
// name, else "ansi".
std::string term_name(const std::string& ttype) {
    std::string t;
    for (char c : ttype) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '-' && c != '.' && c != '+' && c != '_') return "ansi";
        t.push_back(static_cast<char>(std::tolower(u)));
    }
    return t.empty() ? "ansi" : t;
}

std::vector<std::string> door_environment(const std::string& node_dir, const DoorSetup& s) {
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {
        "SBBSNODE=" + node_dir,
        "SBBSNNUM=" + std::to_string(s.node),
        std::string("PATH=") + (path && *path ? path : "/usr/local/bin:/usr/bin:/bin"),
        "TERM=" + term_name(s.ttype),
        s.utf8 ? "LANG=C.UTF-8" : "LANG=C",
    };
    if (s.utf8) env.push_back("CKORVAL_UTF8=1");
    // What the sysop asked for comes last and wins over PATH, TERM, LANG.
    for (const std::string& e : s.env) {
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& have) { return have.rfind(name, 0) == 0; });
        env.push_back(e);
    }
    return env;
}

// The door's pseudo-terminal, raw from the start: keys typed before the
// door makes it raw itself are neither echoed nor taken for signals.
bool open_raw_pty(Window w, int* master, int* slave, std::string* error) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(w.rows);
    ws.ws_col = static_cast<unsigned short>(w.cols);
    if (openpty(master, slave, nullptr, nullptr, &ws) != 0) {
        *error = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    termios raw{};
    if (tcgetattr(*slave, &raw) != 0 || (cfmakeraw(&raw), tcsetattr(*slave, TCSANOW, &raw)) != 0) {
        *error = std::string("the door's terminal cannot be made raw: ") + std::strerror(errno);
        close(*master);
        close(*slave);
        return false;
    }
    fcntl(*master, F_SETFD, FD_CLOEXEC);
    fcntl(*master, F_SETFL, fcntl(*master, F_GETFL) | O_NONBLOCK);
    return true;
}

}  // namespace

bool start_door(const std::string& board_dir, const std::string& door_bin, const DoorSetup& setup, NodeOwners& owners,
                DoorRun* run, std::string* error) {
    const int node = setup.node;
    const KnownCaller& c = setup.caller;
    // Found under any case the board spells them in (a host on Linux
    // writes node1/xtrn.dat).
    const std::string node_dir = plat::dos_path(board_dir + "/node" + std::to_string(node)) + "/";
    const std::string door_dir = plat::dos_path(board_dir + "/door");
    std::error_code ec;
    fs::create_directories(node_dir, ec);
    const std::string drop = plat::dos_path(node_dir + "XTRN.DAT");
    const Caller caller{c.name.c_str(),    c.number,           c.phone.c_str(),
                        c.address.c_str(), c.location.c_str(), c.zip.c_str()};
    Terminal term;
    term.rows = setup.window.rows;
    {
        std::ofstream f(drop, std::ios::binary | std::ios::trunc);
        f << drop_file(caller, node, setup.nodes, term, setup.time_left);
        if (!f) {
            *error = "cannot write " + drop;
            return false;
        }
    }
    const std::string amount = plat::dos_path(door_dir + "/AMOUNT." + std::to_string(node));
    if (!fs::exists(amount)) std::ofstream(amount, std::ios::binary) << kSampleOrder;

    int master = -1, slave = -1, err[2] = {-1, -1}, go[2] = {-1, -1};
    if (!open_raw_pty(setup.window, &master, &slave, error)) return false;
    if (pipe2(err, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        for (int fd : {master, slave, err[0], err[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    fcntl(err[0], F_SETFL, fcntl(err[0], F_GETFL) | O_NONBLOCK);
    // The node is noted as the server's before its record is marked, so
    // that a crash in between leaves nothing a restart would not put right.
    owners.set(node, {0, 0, c.number});
    mark_node(plat::dos_path(board_dir + "/ctrl/NODE.DAB"), node, true, c.number);

    std::vector<std::string> env = door_environment(node_dir, setup);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = door_bin;
    char* argv[] = {bin.data(), nullptr};
    // The server has a thread of its own (the login checker): between fork
    // and exec the child calls only what is safe there, no allocation.
    pid_t pid = fork();
    if (pid == 0) {
        // The server blocks its signals for signalfd and ignores SIGPIPE;
        // the door starts with neither.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(err[1], 2);
        if (slave > 2) close(slave);
        // The door runs only once the server has noted whose it is.
        char ready = 0;
        if (read(go[0], &ready, 1) != 1 || ready != 'g') _exit(125);
        if (chdir(door_dir.c_str()) != 0) _exit(126);
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    close(slave);
    close(err[1]);
    close(go[0]);
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        for (int fd : {master, err[0], go[1]}) close(fd);
        free_node(board_dir, node);
        owners.clear(node);
        return false;
    }
    owners.set(node, {pid, process_start(pid), c.number});
    if (write(go[1], "g", 1) != 1) {
        // the child is gone already: its end comes with SIGCHLD
    }
    close(go[1]);
    run->pid = pid;
    run->master = master;
    run->err = err[0];
    return true;
}

}  // namespace board
