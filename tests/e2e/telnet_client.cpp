/*
 * Runs the board's server as a child process and calls it over telnet as a caller's terminal
 * would. BoardServer starts the server on a free port, reads the port from the server's output and
 * collects that output as a log. TelnetClient passes received bytes through libtelnet, whose
 * events fill the raw text and a libvterm screen, while replies and typed keys queue in out_ until
 * flush sends them. No thread reads in the background: both sides move on only inside pump, which
 * the waiting methods call. A client needs the port, so the server object has to be constructed
 * first.
 */
#include "tests/e2e/telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libtelnet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tools/board_layout.h"

namespace test {
namespace {

// The steady clock keeps deadlines right when the system's time is set during a test.
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// For a lower-case board the prepared tree is emptied and laid out anew under the same root,
// before the server starts and opens any of it.
BoardServer::BoardServer(std::vector<std::string> options, bool lower, Env env) {
    if (lower) {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(board.root)) std::filesystem::remove_all(e.path(), ec);
        std::string err;
        board::Layout how;
        how.lower = true;
        if (!board::lay_out(board.root, CKORVAL_BIN_DIR, &err, how)) throw std::runtime_error(err);
    }
    start(std::move(options), env);
}

// Starts a new server on the same board tree. The log must be emptied first, or start would find
// the old " port " text and take the old server's port.
void BoardServer::restart(std::vector<std::string> options, Env env) {
    if (running()) stop(SIGKILL);
    if (out_ >= 0) close(out_);
    out_ = -1;
    log_.clear();
    exited_ = false;
    start(std::move(options), env);
}

void BoardServer::start(std::vector<std::string> options, const Env& env) {
    int p[2];
    // Both ends close by themselves at exec; the copy that dup2 makes as the child's standard
    // output does not, so that is the one the server keeps.
    if (pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(p[1], 1);
        // An empty value removes the variable, so a test can also take away something the test run
        // itself has set.
        for (const auto& [name, value] : env) {
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        // Port 0 lets the system pick a free port, so servers running side by side do not collide.
        std::vector<std::string> argv{bin_path("board"), "serve", board.root, "--port", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent must give up its copy of the write end, or the pipe would never report its end
    // after the server has gone.
    close(p[1]);
    out_ = p[0];
    fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
    // On failure the child is killed and reaped here, because a constructor that throws gets no
    // destructor call. After a failed restart the destructor does run, and exited_ keeps it from
    // signalling a process that is gone.
    if (!wait_log(" port ")) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        exited_ = true;
        throw std::runtime_error("board serve did not start: " + log_);
    }
    // Output can arrive in pieces. Waiting for the text behind the number keeps atoi from reading
    // half of it: from " port 40123, nodes" it takes 40123, starting 6 characters in and stopping
    // at the comma.
    wait_log(", nodes");
    const size_t at = log_.find(" port ") + 6;
    port = std::atoi(log_.c_str() + at);
}

// Runs the board tool's passwd with the password on its standard input, which keeps it off the
// command line. Returns the tool's exit code, or -1 if there is no pipe or a signal ended the
// tool.
int set_password(const E2EBoard& board, const std::string& name, const std::string& password) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execl(bin_path("board").c_str(), "board", "passwd", board.root.c_str(), name.c_str(), nullptr);
        _exit(127);
    }
    close(in[0]);
    const std::string line = password + "\n";
    if (write(in[1], line.data(), line.size()) < 0) {
        // the tool ended before reading: its exit code tells
    }
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The server gets 15 seconds to end by itself before it is killed. stop also returns -1 for a
// server that died of a signal, so exited_ is asked again before a second kill.
BoardServer::~BoardServer() {
    if (!exited_ && pid_ > 0) {
        if (stop(SIGTERM, 15000) < 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (out_ >= 0) close(out_);
}

bool BoardServer::pump(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return false;
    log_.append(buf, static_cast<size_t>(n));
    return true;
}

// A child can be reaped once, so the first success is remembered in exited_ and its status kept
// for stop.
bool BoardServer::running() {
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

bool BoardServer::wait_log(const std::string& text, int timeout_ms, size_t times) {
    auto holds = [&] {
        size_t n = 0;
        for (size_t at = log_.find(text); at != std::string::npos && n < times; at = log_.find(text, at + 1)) ++n;
        return n >= times;
    };
    const long long end = now_ms() + timeout_ms;
    while (!holds()) {
        const long long left = end - now_ms();
        if (left <= 0) return false;
        // Waiting in slices of at most 50 ms lets the end of the server be noticed early. What it
        // wrote last may still be in the pipe, so that is read before the final answer.
        if (!pump(static_cast<int>(left < 50 ? left : 50)) && !running()) {
            while (pump(0)) {}
            return holds();
        }
    }
    return true;
}

// Reading the log while waiting keeps a server with much to write from blocking on a full pipe.
// The result is -1 on a timeout and also after death by a signal, so a successful SIGKILL gives -1
// too.
int BoardServer::stop(int sig, int timeout_ms) {
    if (running()) kill(pid_, sig);
    const long long end = now_ms() + timeout_ms;
    while (running()) {
        if (now_ms() > end) return -1;
        pump(20);
    }
    while (pump(0)) {}
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

TelnetClient::TelnetClient(int port, ClientOptions o) : opt_(std::move(o)) {
    // The line first: a refused connection throws with nothing to free.
    sockaddr_storage ss{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    // inet_pton takes numeric addresses, not host names. v4 and v6 are two views of the same
    // storage, so the family is set only once the text has been accepted.
    if (inet_pton(AF_INET, opt_.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, opt_.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof *v6;
    } else {
        throw std::runtime_error("no address: " + opt_.address);
    }
    fd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
        // The reason is taken before close, which may change errno.
        const std::string why = std::strerror(errno);
        close(fd_);
        throw std::runtime_error("connect " + opt_.address + ": " + why);
    }
    vt_ = vterm_new(opt_.rows, opt_.cols);
    // With UTF-8 off, each byte from the board is a character of its own, which screen can hand
    // back as a byte.
    vterm_set_utf8(vt_, 0);
    vs_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(vs_, 1);

    // For each option, the first answer is what this side does and the second what it wants of the
    // server. The tables are static because libtelnet keeps the pointer. Without a terminal type
    // the client leaves TTYPE out, so a request for it is refused.
    static const telnet_telopt_t with_type[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                                {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                                {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
                                                {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
                                                {-1, 0, 0}};
    static const telnet_telopt_t without_type[] = {{TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
                                                   {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
                                                   {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
                                                   {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
                                                   {-1, 0, 0}};
    t_ = telnet_init(opt_.ttype.empty() ? without_type : with_type, &TelnetClient::on_event, 0, this);

    // Set after connect, so that connect itself still waits for the connection.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

TelnetClient::~TelnetClient() {
    if (fd_ >= 0) close(fd_);
    if (t_) telnet_free(t_);
    if (vt_) vterm_free(vt_);
}

void TelnetClient::on_event(telnet_t* t, telnet_event_t* ev, void* self_ptr) {
    auto* self = static_cast<TelnetClient*>(self_ptr);
    switch (ev->type) {
        case TELNET_EV_DATA: {
            self->raw_.append(ev->data.buffer, ev->data.size);
            const std::string vt = save_restore_for_vterm(self->carry_, ev->data.buffer, ev->data.size);
            vterm_input_write(self->vt_, vt.data(), vt.size());
            break;
        }
        // libtelnet also raises this in the middle of telnet_recv, for its own replies, so bytes
        // are queued here and pump flushes once the input has been handled.
        case TELNET_EV_SEND:
            self->out_.append(ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_DO:
            if (ev->neg.telopt == TELNET_TELOPT_NAWS) {
                // Width and height go out as two bytes each, high byte first: 80 by 24 is 0, 80,
                // 0, 24, and 300 columns would be 1, 44.
                const unsigned char size[4] = {static_cast<unsigned char>(self->opt_.cols >> 8),
                                               static_cast<unsigned char>(self->opt_.cols),
                                               static_cast<unsigned char>(self->opt_.rows >> 8),
                                               static_cast<unsigned char>(self->opt_.rows)};
                telnet_subnegotiation(t, TELNET_TELOPT_NAWS, reinterpret_cast<const char*>(size), sizeof size);
            }
            break;
        case TELNET_EV_TTYPE:
            if (ev->ttype.cmd == TELNET_TTYPE_SEND) telnet_ttype_is(t, self->opt_.ttype.c_str());
            break;
        default:
            break;
    }
}

// Writes what is queued; a peer that does not read is waited for at most
// a few seconds.
void TelnetClient::flush() {
    const long long end = now_ms() + 5000;
    while (!out_.empty() && fd_ >= 0 && now_ms() < end) {
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the test program. A send may take part of the queue; the rest goes in the next turn.
        ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out_.erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            out_.clear();
        } else {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 50);
        }
    }
}

bool TelnetClient::pump(int timeout_ms) {
    flush();
    if (fd_ < 0 || closed_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
        // 0 means the server closed the line. EAGAIN and EINTR mean there is nothing to read just
        // now and leave the line open.
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed_ = true;
        return false;
    }
    telnet_recv(t_, buf, static_cast<size_t>(n));
    flush();
    return true;
}

void TelnetClient::type(const std::string& keys) {
    for (char k : keys) {
        // A CR stands for the Enter key and goes out as this client's own Enter bytes. telnet_send
        // doubles a byte of 255, so no key is taken for a telnet command.
        if (k == '\r') telnet_send(t_, opt_.enter.data(), opt_.enter.size());
        else telnet_send(t_, &k, 1);
    }
    flush();
}

// Goes around libtelnet, so nothing is escaped and a test can send telnet commands byte by byte.
void TelnetClient::send_raw(const std::string& bytes) {
    out_ += bytes;
    flush();
}

// Searches all that was received since the connection, so text that came earlier counts at once.
// wait_text looks at what is on the screen now.
bool TelnetClient::wait_for_raw(const std::string& text, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (raw_.find(text) == std::string::npos) {
        const long long left = end - now_ms();
        if (left <= 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50)) && closed_) return raw_.find(text) != std::string::npos;
    }
    return true;
}

bool TelnetClient::wait_text(const std::string& text, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (screen().find(text) == std::string::npos) {
        const long long left = end - now_ms();
        if (left <= 0) return false;
        if (!pump(static_cast<int>(left < 50 ? left : 50)) && closed_) return screen().find(text) != std::string::npos;
    }
    return true;
}

// Returns after quiet_ms without input, or at once when the line is closed.
void TelnetClient::settle(int quiet_ms) {
    while (pump(quiet_ms)) {}
}

std::string TelnetClient::screen() const {
    std::string s;
    for (int r = 1; r <= opt_.rows; ++r) {
        std::string line;
        for (int c = 1; c <= opt_.cols; ++c) {
            uint32_t ch = screen_cell(vs_, r, c).ch;
            // Codes up to 255 go back to their byte; any other character shows as a question mark.
            line += ch < 256 ? static_cast<char>(ch) : '?';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s += line + "\n";
    }
    return s;
}

int TelnetClient::wait_exit(int timeout_ms) {
    static const std::string told = "the door ended with exit code ";
    if (!wait_for_raw(told, timeout_ms)) return -1;
    // The code may still be on its way when the sentence is found. Reading until the line closes
    // brings in all of its digits.
    wait_closed(timeout_ms);
    return std::atoi(raw_.c_str() + raw_.find(told) + told.size());
}

bool TelnetClient::wait_closed(int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (!closed_ && now_ms() < end) pump(50);
    return closed_;
}

// Drops the line without a telnet farewell. fd_ at -1 keeps the destructor from closing it twice,
// and closed_ ends later waits.
void TelnetClient::hangup() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    closed_ = true;
}

std::string node_states(const BoardServer& server, int nodes) {
    const std::string dab = server.board.read("ctrl/NODE.DAB");
    std::string s;
    // One character for each node, from the first byte of its 15-byte record: node 2 is read at
    // offset 15, and a 3 there gives '3'. A file too short for the record gives '?'.
    for (int n = 0; n < nodes; ++n) s += static_cast<size_t>(n * 15) < dab.size() ? char('0' + dab[n * 15]) : '?';
    return s;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Counts over the whole session, so n must include the occurrences that came before the call.
bool wait_count(TelnetClient& c, const std::string& text, size_t n, int timeout_ms) {
    const long long end = now_ms() + timeout_ms;
    while (count(c.raw(), text) < n) {
        if (now_ms() > end) return false;
        c.settle(20);
    }
    return true;
}

}  // namespace test
