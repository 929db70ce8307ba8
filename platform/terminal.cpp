#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace plat {
namespace {

volatile sig_atomic_t g_hangup = 0;
// Set when a write failed: only then is further output dropped. An input
// that ended (a host that gives no keys) still leaves the output working.
bool g_output_dead = false;
volatile sig_atomic_t g_interrupts = 0;
void (*volatile g_break_handler)() = nullptr;
bool g_utf8 = false;

bool g_raw = false;
termios g_saved_termios;

// The signal handlers write a byte here, so that a wait in poll() wakes for
// a signal that came at any moment, even just before the wait began.
int g_wake[2] = {-1, -1};

void wake_waiter() {
    if (g_wake[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = ::write(g_wake[1], &b, 1);
    }
}

void drain_wake_pipe() {
    char buf[64];
    while (g_wake[0] >= 0 && ::read(g_wake[0], buf, sizeof buf) > 0) {}
}

// Standard output: LF becomes CR LF (the text-mode stream of the door's
// platform). Bytes are gathered and written before every wait and at exit,
// so they reach the caller in order and at once without a system call per
// byte.
class StdoutSink : public OutputSink {
public:
    void write(const char* data, size_t len) override {
        for (size_t i = 0; i < len; ++i) {
            unsigned char c = static_cast<unsigned char>(data[i]);
            if (c == '\n') {
                put('\r');
                put('\n');
            } else if (c >= 0x80 && g_utf8) {
                const char* u = cp437_to_utf8(c);
                while (*u) put(*u++);
            } else {
                put(static_cast<char>(c));
            }
        }
    }
    void flush() override {
        size_t off = 0;
        while (off < used_ && !g_output_dead) {
            ssize_t n = ::write(STDOUT_FILENO, buf_ + off, used_ - off);
            if (n > 0) {
                off += static_cast<size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                // A host may hand over a non-blocking socket: wait until
                // it takes more, rather than taking that for a hang-up.
                pollfd p{STDOUT_FILENO, POLLOUT, 0};
                if (::poll(&p, 1, 1000) < 0 && errno != EINTR) {
                    g_output_dead = true;
                    report_hangup();
                }
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                g_output_dead = true;  // EPIPE, EIO: the caller is gone
                report_hangup();
            }
        }
        used_ = 0;
    }

private:
    void put(char c) {
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = c;
    }
    char buf_[4096];
    size_t used_ = 0;
};

// Standard input, read through poll(): no spinning, and a hang-up in any of
// its forms is noticed.
class StdinKeys : public KeySource {
public:
    int read_key() override {
        if (pos_ < len_) return static_cast<unsigned char>(buf_[pos_++]);
        if (g_hangup) return -1;
        if (!ready(0)) return -1;
        ssize_t n = ::read(STDIN_FILENO, buf_, sizeof buf_);
        if (n > 0) {
            len_ = static_cast<size_t>(n);
            pos_ = 1;
            return static_cast<unsigned char>(buf_[0]);
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) report_hangup();
        return -1;
    }
    // Sleeps in poll() on the input and on the signal handlers' pipe: a
    // key, a hang-up or a signal ends the wait at once, nothing else does.
    bool wait_key(int timeout_ms) override {
        if (pos_ < len_) return true;
        out_flush();
        if (g_hangup) return false;
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        const int r = ::poll(p, g_wake[0] >= 0 ? 2 : 1, timeout_ms);
        if (r <= 0) return false;
        if (p[1].revents & POLLIN) {
            drain_wake_pipe();
            return false;
        }
        return seen(p[0]);
    }

private:
    bool ready(int timeout_ms) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        return seen(p);
    }
    static bool seen(const pollfd& p) {
        if (p.revents & POLLIN) return true;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) report_hangup();
        return false;
    }
    char buf_[4096];
    size_t len_ = 0, pos_ = 0;
};

StdoutSink g_stdout;
StdinKeys g_stdin;
OutputSink* g_sink = &g_stdout;
KeySource* g_keys = &g_stdin;

void on_hangup(int) {
    g_hangup = 1;
    wake_waiter();
}
void on_interrupt(int) {
    g_interrupts = g_interrupts + 1;
    if (auto h = g_break_handler) h();
    wake_waiter();
}

}  // namespace

void set_output(OutputSink* sink) { g_sink = sink ? sink : &g_stdout; }
void set_keys(KeySource* keys) { g_keys = keys ? keys : &g_stdin; }

void out(const char* data, size_t len) { g_sink->write(data, len); }
void out(const std::string& s) { g_sink->write(s.data(), s.size()); }
void out_flush() { g_sink->flush(); }

int read_key() { return g_keys->read_key(); }
bool wait_key(int timeout_ms) { return g_keys->wait_key(timeout_ms); }

bool connected() { return !g_hangup; }
void report_hangup() { g_hangup = 1; }

void set_break_handler(void (*handler)()) { g_break_handler = handler; }
unsigned interrupt_count() { return static_cast<unsigned>(g_interrupts); }
void set_utf8_output(bool on) { g_utf8 = on; }

void install_signal_handlers() {
    if (g_wake[0] < 0 && ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_hangup;
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = on_interrupt;
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    // A starter that blocked these signals would keep a break or a hang-up
    // from the door for good; the door takes them as they come.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void terminal_init() {
    install_signal_handlers();

    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &g_saved_termios) == 0) {
        termios raw = g_saved_termios;
        raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
        raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw.c_cflag |= CS8;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw = true;
    }
}

void terminal_restore() {
    out_flush();
    if (g_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_termios);
        g_raw = false;
    }
}

}  // namespace plat
