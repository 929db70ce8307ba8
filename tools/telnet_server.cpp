// The telnet server's loop. A caller is given a free node at once (or told
// every node is busy), gives a name known to NAME.DAT (or, in the demo, is
// the node's sample caller), and the door runs for them on a pseudo-terminal
// of its own. Bytes are relayed both ways with bounded buffers: when a
// caller does not read, only their own door waits. A caller's hang-up, a
// telnet protocol error or a caller who takes no output for the stall time
// hangs up their door's terminal, which the door takes for a lost carrier.
// SIGINT, SIGTERM or SIGHUP: no new callers, every door's terminal hung up,
// and the loop ends when the last door has ended, or kills the rest after
// the grace period.
#include "tools/telnet_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "tools/telnet_link.h"
#include "tools/telnet_node.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace board {

void log_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stdout, fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

namespace {

constexpr size_t kOutLimit = 64 * 1024;  // bytes waiting for a caller before their door is held
constexpr size_t kKeyLimit = 4096;       // keys waiting for a door before the caller is held
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxName = 25;
constexpr int kMaxTries = 3;
constexpr auto kNegotiation = milliseconds(1500);  // the wait for the terminal type
constexpr auto kLoginTime = seconds(120);
constexpr auto kFlushTime = seconds(5);   // the last words to a caller who is let go
constexpr size_t kSpareLines = 8;         // lines held beyond one per node (callers being told "busy")
constexpr auto kAcceptPause = seconds(1); // no descriptor left for a new line: the next try

enum class Phase { Negotiating, Login, Door, Closing };

struct Call {
    int fd = -1;  // the socket; -1 once the line is down
    TelnetLink link;
    Phase phase = Phase::Negotiating;
    int node = 0;
    Clock::time_point deadline;     // of the negotiation, the login or the last words
    Clock::time_point last_output;  // the socket last took bytes, or bytes came to wait for it
    bool output_waiting = false;
    std::string keys;               // the caller's keys not yet taken
    std::string name;               // the name being typed at the login prompt
    int tries = 0;
    DoorRun door;
};

class Server {
public:
    Server(const ServeOptions& o, std::vector<int> listeners, std::string door_bin)
        : opt_(o), door_bin_(std::move(door_bin)), listeners_(std::move(listeners)), used_(opt_.nodes + 1) {}
    int run();

private:
    void accept_callers(int lfd);
    void on_signal();
    void reap();
    void shut_down();
    void read_socket(Call& c);
    void write_socket(Call& c);
    void read_door(Call& c);
    void write_door(Call& c);
    void step(Call& c);
    void login_keys(Call& c);
    void open_door(Call& c, const KnownCaller& who);
    void drop_line(Call& c, const char* why);
    void let_go(Call& c, const std::string& words);
    int poll_timeout() const;

    ServeOptions opt_;
    std::string door_bin_;
    std::vector<int> listeners_;
    std::vector<bool> used_;  // per node: a caller holds it
    std::list<Call> callers_;
    int sigfd_ = -1;
    bool stopping_ = false;
    Clock::time_point grace_end_;
    bool killed_ = false;  // the doors left at the grace's end were killed
    Clock::time_point accept_again_;  // after running out of descriptors
};

void Server::accept_callers(int lfd) {
    for (;;) {
        if (callers_.size() >= static_cast<size_t>(opt_.nodes) + kSpareLines) return;
        int fd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors the line stays queued and the listener
            // readable: wait a while instead of trying again at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                accept_again_ = Clock::now() + kAcceptPause;
            return;  // EAGAIN, or a connection that went before we took it
        }
        Call& c = callers_.emplace_back();
        c.fd = fd;
        c.last_output = Clock::now();
        if (c.link.broken()) {
            let_go(c, "");
            continue;
        }
        c.link.open();
        for (int n = 1; n <= opt_.nodes && !c.node; ++n)
            if (!used_[n]) c.node = n;
        if (!c.node) {
            log_line("every node busy: a caller was told so");
            let_go(c, "\r\nSorry, every node of CKORVAL Sample Board is busy. Please call again later.\r\n");
            continue;
        }
        used_[c.node] = true;
        c.deadline = Clock::now() + kNegotiation;
        log_line("node %d: a caller connected", c.node);
    }
}

// Stops relaying to a caller, sends them a last text and closes the line
// once it is out (or after a short wait).
void Server::let_go(Call& c, const std::string& words) {
    c.link.send(words);
    c.phase = Phase::Closing;
    c.deadline = Clock::now() + kFlushTime;
}

// The line is down: the door's terminal is hung up (a lost carrier for
// it), and the node is freed when the door has ended.
void Server::drop_line(Call& c, const char* why) {
    if (c.fd >= 0) {
        if (c.node) log_line("node %d: %s", c.node, why);
        close(c.fd);
        c.fd = -1;
    }
    if (c.door.master >= 0) {
        close(c.door.master);
        c.door.master = -1;
    }
    if (c.door.pid < 0 && c.node) {
        used_[c.node] = false;
        c.node = 0;
    }
}

void Server::open_door(Call& c, const KnownCaller& who) {
    Terminal term;
    term.kind = terminal_kind(c.link.terminal_type());
    if (c.link.rows() >= 5 && c.link.rows() <= 255) term.rows = c.link.rows();
    const int cols = c.link.cols() > 0 && c.link.cols() <= 1000 ? c.link.cols() : 80;
    c.link.take_resize();
    std::string error;
    if (!start_door(opt_.dir, door_bin_, c.node, opt_.nodes, who, term, cols, opt_.utf8, &c.door, &error)) {
        log_line("node %d: the door cannot start: %s", c.node, error.c_str());
        let_go(c, "\r\nSorry, the door cannot be started now.\r\n");
        return;
    }
    log_line("node %d: %s (user %u) runs the door, terminal %s, pid %d", c.node, who.name.c_str(), who.number,
        c.link.terminal_type().empty() ? "unknown" : c.link.terminal_type().c_str(), static_cast<int>(c.door.pid));
    c.phase = Phase::Door;
}

// The login prompt's line editor: printable characters up to the name's
// length, Backspace, Enter; everything else is ignored.
void Server::login_keys(Call& c) {
    size_t used = 0;
    while (c.phase == Phase::Login && used < c.keys.size()) {
        const unsigned char k = static_cast<unsigned char>(c.keys[used++]);
        if (k == '\r') {
            std::string name = c.name;
            c.name.clear();
            while (!name.empty() && name.back() == ' ') name.pop_back();
            name.erase(0, name.find_first_not_of(' ') == std::string::npos ? name.size() : name.find_first_not_of(' '));
            KnownCaller who;
            if (!name.empty() && find_user(opt_.dir, name, &who)) {
                c.link.send("\r\n");
                open_door(c, who);
            } else if (!name.empty() && ++c.tries >= kMaxTries) {
                let_go(c, "\r\nSorry, that name is not known here. Goodbye.\r\n");
            } else {
                if (!name.empty())
                    c.link.send("\r\nSorry, that name is not known here, and this board takes no new users.\r\n");
                c.link.send("\r\nYour name: ");
            }
        } else if ((k == 8 || k == 127) && !c.name.empty()) {
            c.name.pop_back();
            c.link.send("\b \b");
        } else if (k >= ' ' && k < 127 && c.name.size() < kMaxName) {
            c.name.push_back(static_cast<char>(k));
            c.link.send(reinterpret_cast<const char*>(&k), 1);
        }
    }
    c.keys.erase(0, used);
}

// Moves a caller on when the time or the answer for it has come; a line
// that is down has nothing more to come (its door, if any, is hung up).
void Server::step(Call& c) {
    if (c.fd < 0) return;
    const auto now = Clock::now();
    // The stall is counted from the moment output is waiting, not from the
    // last write: a quiet caller has taken everything there was.
    if (c.link.outgoing().empty()) {
        c.output_waiting = false;
    } else if (!c.output_waiting) {
        c.output_waiting = true;
        c.last_output = now;
    }
    if (c.phase == Phase::Negotiating && (c.link.terminal_settled() || now >= c.deadline)) {
        if (opt_.demo) {
            c.keys.clear();  // what was typed before the door ran is nobody's answer
            open_door(c, known(sample_caller(c.node)));
        } else {
            c.phase = Phase::Login;
            c.deadline = now + kLoginTime;
            c.link.send("\r\nCKORVAL Sample Board, node " + std::to_string(c.node) + "\r\n\r\nYour name: ");
        }
    }
    if (c.phase == Phase::Login) {
        login_keys(c);
        if (c.phase == Phase::Login && now >= c.deadline) let_go(c, "\r\nNo name given. Goodbye.\r\n");
    }
    if (c.phase == Phase::Door && c.door.master >= 0 && c.link.take_resize() && c.link.rows() > 0 &&
        c.link.cols() > 0)
        set_window(c.door.master, c.link.rows(), c.link.cols());
    if (c.fd >= 0 && c.link.broken()) drop_line(c, "dropped: bad telnet input");
    if (c.fd >= 0 && !c.link.outgoing().empty() && now - c.last_output >= seconds(opt_.stall))
        drop_line(c, "dropped: the caller takes no output");
    if (c.fd >= 0 && c.phase == Phase::Closing && (c.link.outgoing().empty() || now >= c.deadline))
        drop_line(c, "the line is closed");
}

void Server::read_socket(Call& c) {
    char buf[kReadChunk];
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop_line(c, "the caller hung up");
        return;
    }
    if (n > 0 && c.phase != Phase::Closing) c.link.receive(buf, static_cast<size_t>(n), c.keys);
}

void Server::write_socket(Call& c) {
    std::string& out = c.link.outgoing();
    ssize_t n = send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        out.clear();
        drop_line(c, "the caller hung up");
        return;
    }
    if (n > 0) {
        out.erase(0, static_cast<size_t>(n));
        c.last_output = Clock::now();
    }
}

void Server::read_door(Call& c) {
    char buf[kReadChunk];
    ssize_t n = read(c.door.master, buf, sizeof buf);
    if (n > 0) {
        c.link.send(buf, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        close(c.door.master);  // EIO: the door's side is closed; its end comes with SIGCHLD
        c.door.master = -1;
    }
}

void Server::write_door(Call& c) {
    ssize_t n = write(c.door.master, c.keys.data(), c.keys.size());
    if (n > 0) c.keys.erase(0, static_cast<size_t>(n));
}

// Doors that ended: their last output goes to the caller, their node is
// free again, and the caller is let go.
void Server::reap() {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        for (Call& c : callers_) {
            if (c.door.pid != pid) continue;
            const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            c.door.pid = -1;
            if (c.door.master >= 0 && c.fd >= 0)
                for (int i = 0; i < 16 && c.door.master >= 0 && c.link.outgoing().size() < kOutLimit; ++i)
                    read_door(c);
            if (c.door.master >= 0) close(c.door.master);
            c.door.master = -1;
            free_node(opt_.dir, c.node);
            if (code >= 0) log_line("node %d: the door ended with exit code %d", c.node, code);
            else log_line("node %d: the door was ended by signal %d", c.node, WTERMSIG(status));
            if (c.fd >= 0) {
                let_go(c, "\r\n[board] the door ended with exit code " + std::to_string(code) + "\r\n");
            } else {
                used_[c.node] = false;
                c.node = 0;
            }
        }
    }
}

void Server::shut_down() {
    if (stopping_) return;
    stopping_ = true;
    grace_end_ = Clock::now() + seconds(opt_.grace);
    for (int fd : listeners_) close(fd);
    listeners_.clear();
    log_line("board: shutting down");
    for (Call& c : callers_) {
        if (c.fd >= 0) {
            c.link.send("\r\nThe board is shutting down. Goodbye.\r\n");
            write_socket(c);
        }
        drop_line(c, "the line is closed: shutdown");
    }
}

void Server::on_signal() {
    signalfd_siginfo si;
    while (read(sigfd_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo == SIGCHLD) reap();
        else shut_down();
    }
}

int Server::poll_timeout() const {
    auto next = Clock::time_point::max();
    for (const Call& c : callers_) {
        if (c.fd < 0) continue;
        if (c.phase != Phase::Door) next = std::min(next, c.deadline);
        if (!c.link.outgoing().empty()) next = std::min(next, c.last_output + seconds(opt_.stall));
    }
    if (stopping_ && !killed_) next = std::min(next, grace_end_);
    if (accept_again_ > Clock::now()) next = std::min(next, accept_again_);
    if (next == Clock::time_point::max()) return -1;
    const auto ms = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

int Server::run() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, s);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigfd_ = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd_ < 0) return 1;

    enum Kind { Signal, Listener, Socket, Door };
    struct Slot {
        Kind kind;
        Call* c;
        int lfd;
    };
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    for (;;) {
        for (auto it = callers_.begin(); it != callers_.end();)
            it = it->fd < 0 && it->door.pid < 0 ? callers_.erase(it) : std::next(it);
        if (stopping_) {
            if (callers_.empty()) break;
            if (!killed_ && Clock::now() >= grace_end_) {
                killed_ = true;
                for (Call& c : callers_)
                    if (c.door.pid > 0) kill(c.door.pid, SIGKILL);  // reaped through SIGCHLD
            }
        }

        fds.clear();
        slots.clear();
        fds.push_back({sigfd_, POLLIN, 0});
        slots.push_back({Signal, nullptr, -1});
        const bool accepting = Clock::now() >= accept_again_ &&
                               callers_.size() < static_cast<size_t>(opt_.nodes) + kSpareLines;
        for (int l : accepting ? listeners_ : std::vector<int>{}) {
            fds.push_back({l, POLLIN, 0});
            slots.push_back({Listener, nullptr, l});
        }
        for (Call& c : callers_) {
            if (c.fd >= 0) {
                short ev = 0;
                if (c.keys.size() < kKeyLimit && c.link.outgoing().size() < kOutLimit) ev |= POLLIN;
                if (!c.link.outgoing().empty()) ev |= POLLOUT;
                fds.push_back({c.fd, ev, 0});
                slots.push_back({Socket, &c, -1});
            }
            if (c.door.master >= 0) {
                short ev = 0;
                if (c.link.outgoing().size() < kOutLimit) ev |= POLLIN;
                if (!c.keys.empty()) ev |= POLLOUT;
                fds.push_back({c.door.master, ev, 0});
                slots.push_back({Door, &c, -1});
            }
        }
        if (poll(fds.data(), fds.size(), poll_timeout()) < 0 && errno != EINTR) return 1;

        for (size_t i = 0; i < fds.size(); ++i) {
            const short re = fds[i].revents;
            if (!re) continue;
            Slot& s = slots[i];
            if (s.kind == Signal) on_signal();
            else if (s.kind == Listener) accept_callers(s.lfd);
            else if (s.kind == Socket && s.c->fd == fds[i].fd) {
                if (re & POLLOUT) write_socket(*s.c);
                if (s.c->fd >= 0 && (re & (POLLIN | POLLHUP | POLLERR))) read_socket(*s.c);
            } else if (s.kind == Door && s.c->door.master == fds[i].fd) {
                if (re & POLLOUT) write_door(*s.c);
                if (s.c->door.master >= 0 && (re & (POLLIN | POLLHUP | POLLERR))) read_door(*s.c);
            }
        }
        for (Call& c : callers_) step(c);
    }
    log_line("board: every door has ended");
    return 0;
}

}  // namespace

int run_server(const ServeOptions& opt, std::vector<int> listeners, const std::string& door_bin) {
    Server server(opt, std::move(listeners), door_bin);
    return server.run();
}

}  // namespace board
