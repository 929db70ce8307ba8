// The telnet server's loop. A caller is given a free node at once (or told
// every node is busy, or that their address has lines enough), logs in with
// a name and the password of the server's own file (or, in the demo, is
// the node's sample caller), and the door runs for them on a
// pseudo-terminal of its own. Bytes are relayed both ways with bounded
// buffers and a caller's input at a bounded rate: a flooder or a caller
// who does not read holds up only their own door. A caller's hang-up, a
// telnet protocol error, a caller who takes no output for the stall time
// or the end of the session's time hangs up their door's terminal, which
// the door takes for a lost carrier. SIGINT, SIGTERM or SIGHUP: no new
// callers, every door's terminal hung up, and the loop ends when the last
// door has ended, or kills the rest after the grace period.
#include "tools/telnet_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "tools/telnet_serving.h"

namespace board {

void log_line(const std::string& address, int node, const char* fmt, ...) {
    char when[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    const std::string where = node > 0 ? std::to_string(node) : "-";
    std::printf("%s [%s] node %s: ", when, address.empty() ? "-" : address.c_str(), where.c_str());
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace board

namespace board::serving {
namespace {

std::string peer_address(const sockaddr_storage& ss) {
    char buf[INET6_ADDRSTRLEN] = "?";
    if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr, buf, sizeof buf);
    else if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr, buf, sizeof buf);
    return buf;
}

}  // namespace

std::string printable(const std::string& s) {
    std::string out;
    for (char c : s) out.push_back(static_cast<unsigned char>(c) < ' ' || c == 127 ? '?' : c);
    return out;
}

void Server::accept_callers(int lfd) {
    for (;;) {
        if (callers_.size() >= static_cast<size_t>(opt_.nodes) + kSpareLines) return;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        int fd = accept4(lfd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors the line stays queued and the listener
            // readable: wait a while instead of trying again at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                accept_again_ = Clock::now() + kAcceptPause;
            return;  // EAGAIN, or a connection that went before we took it
        }
        const std::string address = peer_address(ss);
        size_t lines = 0;
        for (const Call& other : callers_) lines += other.fd >= 0 && other.address == address;
        Call& c = callers_.emplace_back();
        c.id = next_id_++;
        c.fd = fd;
        c.address = address;
        c.last_output = c.refilled = Clock::now();
        c.tokens = burst_;
        if (c.link.broken()) {
            let_go(c, "");
            continue;
        }
        c.link.open();
        if (locked_out(address)) {
            log_line(address, 0, "refused: too many failed logins");
            let_go(c, "\r\nToo many failed logins from your address. Please call again later.\r\n");
            continue;
        }
        if (lines >= static_cast<size_t>(opt_.per_address)) {
            log_line(address, 0, "refused: %zu lines at once from this address", lines + 1);
            let_go(c, "\r\nSorry, only " + std::to_string(opt_.per_address) +
                          " lines at once from one address. Please call again later.\r\n");
            continue;
        }
        for (int n = 1; n <= opt_.nodes && !c.node; ++n)
            if (!used_[n]) c.node = n;
        if (!c.node) {
            log_line(address, 0, "every node busy: a caller was told so");
            let_go(c, "\r\nSorry, every node of CKORVAL Sample Board is busy. Please call again later.\r\n");
            continue;
        }
        used_[c.node] = true;
        c.deadline = Clock::now() + kNegotiation;
        log_line(address, c.node, "a caller connected");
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
        log_line(c.address, c.node, "%s", why);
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
    DoorSetup s;
    s.node = c.node;
    s.nodes = opt_.nodes;
    s.caller = who;
    s.window = clamp_window(c.link.rows(), c.link.cols());
    c.link.take_resize();
    s.ttype = c.link.terminal_type();
    s.utf8 = opt_.charset == Charset::Utf8 || (opt_.charset == Charset::ByTerminal && wants_utf8(s.ttype));
    s.time_left = opt_.time_left;
    s.env = opt_.env;
    std::string error;
    if (!start_door(opt_.dir, door_bin_, s, owners_, &c.door, &error)) {
        log_line(c.address, c.node, "the door cannot start: %s", error.c_str());
        let_go(c, "\r\nSorry, the door cannot be started now.\r\n");
        return;
    }
    c.user = who.number;
    c.session_end = Clock::now() + seconds(opt_.time_left) + kCapMargin;
    log_line(c.address, c.node, "%s (user %u) runs the door, terminal %s, %s, pid %d", printable(who.name).c_str(),
             who.number, s.ttype.empty() ? "unknown" : s.ttype.c_str(), s.utf8 ? "UTF-8" : "code page 437",
             static_cast<int>(c.door.pid));
    c.phase = Phase::Door;
}

// Moves a caller on when the time or the answer for it has come; a line
// that is down has nothing more to come (its door, if any, is hung up).
void Server::step(Call& c) {
    const auto now = Clock::now();
    if (c.capped && c.door.pid > 0 && now >= c.kill_at) {
        kill(c.door.pid, SIGKILL);  // reaped through SIGCHLD
        c.kill_at = Clock::time_point::max();
    }
    if (c.fd < 0) return;
    if (c.phase == Phase::Negotiating && (c.link.terminal_settled() || now >= c.deadline)) {
        const std::string& ttype = c.link.terminal_type();
        if (knows_no_ansi(ttype)) {
            log_line(c.address, c.node, "refused: terminal %s knows no ANSI", ttype.c_str());
            let_go(c, "\r\nSorry, CKORVAL needs an ANSI terminal (this one says it is " + ttype +
                          "). Please call again with one.\r\n");
        } else if (opt_.demo) {
            c.keys.clear();  // what was typed before the door ran is nobody's answer
            open_door(c, known(sample_caller(c.node)));
        } else {
            c.phase = Phase::Name;
            c.login_end = now + seconds(opt_.login_time);
            c.last_key = now;
            c.link.send("\r\nCKORVAL Sample Board, node " + std::to_string(c.node) + "\r\n\r\nYour name: ");
        }
    }
    if (c.phase == Phase::Name || c.phase == Phase::Password) {
        if (!c.keys.empty()) c.last_key = now;
        login_keys(c);
    }
    if (c.phase == Phase::Name || c.phase == Phase::Password) {
        if (now >= c.login_end)
            let_go(c,
                   c.phase == Phase::Name ? "\r\nNo name given. Goodbye.\r\n" : "\r\nNo password given. Goodbye.\r\n");
        else if (now - c.last_key >= seconds(opt_.login_idle))
            let_go(c, "\r\nNo key typed for " + std::to_string(opt_.login_idle) + " seconds. Goodbye.\r\n");
    }
    if (c.phase == Phase::Failed && now >= c.deadline) after_failure(c);
    if (c.phase == Phase::Door && c.door.master >= 0 && c.link.take_resize())
        set_window(c.door.master, clamp_window(c.link.rows(), c.link.cols()));
    if (c.phase == Phase::Door && !c.capped && now >= c.session_end) {
        // The door's own limit should have ended it: its terminal is hung
        // up, and a door that outstays the grace is killed.
        log_line(c.address, c.node, "the session's time is up");
        c.capped = true;
        c.kill_at = now + seconds(opt_.grace);
        if (c.door.master >= 0) close(c.door.master);
        c.door.master = -1;
    }
    if (c.fd >= 0 && c.link.broken()) drop_line(c, "dropped: bad telnet input");
    // The stall is counted from the moment output is waiting, not from the
    // last write: a quiet caller has taken everything there was. Output
    // this step queued counts from now.
    if (c.link.outgoing().empty()) {
        c.output_waiting = false;
    } else if (!c.output_waiting) {
        c.output_waiting = true;
        c.last_output = now;
    }
    if (c.fd >= 0 && !c.link.outgoing().empty() && now - c.last_output >= seconds(opt_.stall))
        drop_line(c, "dropped: the caller takes no output");
    if (c.fd >= 0 && c.phase == Phase::Closing && (c.link.outgoing().empty() || now >= c.deadline))
        drop_line(c, "the line is closed");
}

void Server::refill(Call& c, Clock::time_point now) {
    const double elapsed = std::chrono::duration<double>(now - c.refilled).count();
    c.tokens = std::min(burst_, c.tokens + elapsed * rate_);
    c.refilled = now;
}

void Server::read_socket(Call& c) {
    refill(c, Clock::now());
    const size_t budget = std::min(kReadChunk, static_cast<size_t>(c.tokens));
    if (budget == 0) return;
    char buf[kReadChunk];
    ssize_t n = read(c.fd, buf, budget);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        drop_line(c, "the caller hung up");
        return;
    }
    if (n > 0) c.tokens -= static_cast<double>(n);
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

// The door's standard error goes to the log a line at a time, never to
// the caller; to_end reads what is left once the door has ended.
void Server::read_err(Call& c, bool to_end) {
    char buf[kReadChunk];
    for (int i = 0; i < (to_end ? 16 : 1) && c.door.err >= 0; ++i) {
        const ssize_t n = read(c.door.err, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
        if (n <= 0) {
            close(c.door.err);
            c.door.err = -1;
            break;
        }
        c.err_line.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = c.err_line.find('\n')) != std::string::npos || c.err_line.size() > kMaxErrLine;) {
            const size_t cut = std::min(eol, kMaxErrLine);
            std::string line = c.err_line.substr(0, cut);
            c.err_line.erase(0, cut == eol ? cut + 1 : cut);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            log_line(c.address, c.node, "door: %s", printable(line).c_str());
        }
    }
    if ((to_end || c.door.err < 0) && !c.err_line.empty()) {
        log_line(c.address, c.node, "door: %s", printable(c.err_line).c_str());
        c.err_line.clear();
    }
    if (to_end && c.door.err >= 0) {
        close(c.door.err);
        c.door.err = -1;
    }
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
                for (int i = 0; i < 16 && c.door.master >= 0 && c.link.outgoing().size() < kOutLimit; ++i) read_door(c);
            if (c.door.master >= 0) close(c.door.master);
            c.door.master = -1;
            read_err(c, true);
            free_node(opt_.dir, c.node);
            owners_.clear(c.node);
            if (code >= 0) log_line(c.address, c.node, "the door ended with exit code %d", code);
            else log_line(c.address, c.node, "the door was ended by signal %d", WTERMSIG(status));
            if (c.fd >= 0) {
                let_go(c, "\r\n[board] the door ended with exit code " + std::to_string(code) + "\r\n");
            } else {
                used_[c.node] = false;
                c.node = 0;
            }
        }
    }
}

void Server::on_outlived(size_t i) {
    const Outlived o = outlived_[i];
    close(o.pidfd);
    outlived_.erase(outlived_.begin() + static_cast<long>(i));
    if (o.node <= opt_.nodes) {
        free_node(opt_.dir, o.node);
        used_[o.node] = false;
    }
    owners_.clear(o.node);
    log_line("", o.node, "the door left by an earlier server has ended (pid %d)", static_cast<int>(o.pid));
}

void Server::shut_down() {
    if (stopping_) return;
    stopping_ = true;
    grace_end_ = Clock::now() + seconds(opt_.grace);
    for (int fd : listeners_) close(fd);
    listeners_.clear();
    log_line("", 0, "board: shutting down");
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
        if (c.capped && c.door.pid > 0) next = std::min(next, c.kill_at);
        if (c.fd < 0) continue;
        if (c.phase == Phase::Negotiating || c.phase == Phase::Failed || c.phase == Phase::Closing)
            next = std::min(next, c.deadline);
        if (c.phase == Phase::Name || c.phase == Phase::Password)
            next = std::min({next, c.login_end, c.last_key + seconds(opt_.login_idle)});
        if (c.phase == Phase::Door && !c.capped) next = std::min(next, c.session_end);
        if (!c.link.outgoing().empty()) next = std::min(next, c.last_output + seconds(opt_.stall));
        if (c.tokens < kMinRead) {
            const auto wait = std::chrono::duration<double>((kMinRead - c.tokens) / rate_);
            next = std::min(next, c.refilled + std::chrono::duration_cast<Clock::duration>(wait));
        }
    }
    if (stopping_ && !killed_) next = std::min(next, grace_end_);
    if (accept_again_ > Clock::now()) next = std::min(next, accept_again_);
    if (next == Clock::time_point::max()) return -1;
    const auto ms = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count() + 1;
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

// The signals the loop takes through its signalfd.
sigset_t loop_signals() {
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) sigaddset(&mask, s);
    return mask;
}

int Server::run() {
    const sigset_t mask = loop_signals();
    sigfd_ = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigfd_ < 0 || !put_right_nodes()) return 1;

    enum Kind { Signal, Checker, Listener, Socket, Door, Err, Left };
    struct Slot {
        Kind kind;
        Call* c;
        int fd;
    };
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    auto watch = [&](int fd, short ev, Kind kind, Call* c) {
        fds.push_back({fd, ev, 0});
        slots.push_back({kind, c, fd});
    };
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
        watch(sigfd_, POLLIN, Signal, nullptr);
        watch(checker_.fd(), POLLIN, Checker, nullptr);
        const bool accepting = Clock::now() >= accept_again_ &&
                               callers_.size() < static_cast<size_t>(opt_.nodes) + kSpareLines;
        for (int l : accepting ? listeners_ : std::vector<int>{}) watch(l, POLLIN, Listener, nullptr);
        for (const Outlived& o : outlived_) watch(o.pidfd, POLLIN, Left, nullptr);
        const auto now = Clock::now();
        for (Call& c : callers_) {
            if (c.fd >= 0) {
                refill(c, now);
                short ev = 0;
                if (c.keys.size() < kKeyLimit && c.link.outgoing().size() < kOutLimit && c.tokens >= kMinRead)
                    ev |= POLLIN;
                if (!c.link.outgoing().empty()) ev |= POLLOUT;
                watch(c.fd, ev, Socket, &c);
            }
            if (c.door.master >= 0) {
                short ev = 0;
                if (c.link.outgoing().size() < kOutLimit) ev |= POLLIN;
                if (!c.keys.empty() && c.phase == Phase::Door) ev |= POLLOUT;
                watch(c.door.master, ev, Door, &c);
            }
            if (c.door.err >= 0) watch(c.door.err, POLLIN, Err, &c);
        }
        if (poll(fds.data(), fds.size(), poll_timeout()) < 0 && errno != EINTR) return 1;

        for (size_t i = 0; i < fds.size(); ++i) {
            const short re = fds[i].revents;
            if (!re) continue;
            Slot& s = slots[i];
            if (s.kind == Signal) {
                on_signal();
            } else if (s.kind == Checker) {
                on_checked();
            } else if (s.kind == Listener) {
                accept_callers(s.fd);
            } else if (s.kind == Left) {
                for (size_t k = 0; k < outlived_.size(); ++k)
                    if (outlived_[k].pidfd == s.fd) {
                        on_outlived(k);
                        break;
                    }
            } else if (s.kind == Socket && s.c->fd == s.fd) {
                if (re & POLLOUT) write_socket(*s.c);
                if (s.c->fd >= 0 && (re & POLLIN)) read_socket(*s.c);
                // A line that is gone is reported whether it was read or not.
                if (s.c->fd >= 0 && (re & (POLLHUP | POLLERR)) && !(re & POLLIN)) drop_line(*s.c, "the caller hung up");
            } else if (s.kind == Door && s.c->door.master == s.fd) {
                if (re & POLLOUT) write_door(*s.c);
                if (s.c->door.master >= 0 && (re & (POLLIN | POLLHUP | POLLERR))) read_door(*s.c);
            } else if (s.kind == Err && s.c->door.err == s.fd) {
                read_err(*s.c, false);
            }
        }
        for (Call& c : callers_) step(c);
    }
    log_line("", 0, "board: every door has ended");
    return 0;
}

}  // namespace board::serving

namespace board {

using serving::loop_signals;
using serving::Server;

int run_server(const ServeOptions& opt, std::vector<int> listeners, const std::string& door_bin, NodeOwners& owners) {
    // Blocked before the login checker's thread starts, which inherits the
    // mask: only the loop takes these signals.
    const sigset_t mask = loop_signals();
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    Server server(opt, std::move(listeners), door_bin, owners);
    return server.run();
}

}  // namespace board
