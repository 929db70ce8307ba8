/*
 * Runs a program on a pseudo-terminal and keeps what it draws in a libvterm screen in memory.
 * Output arrives only through pump(), which stores the raw bytes and feeds them to that screen, so
 * the typing and waiting methods pump as they go, and a look at the screen shows the state of the
 * last pump. The end of the program is noticed by running(), which reaps it and stores the status
 * and CPU time that later calls report.
 */
#include "tests/support/pty_session.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

extern char** environ;

namespace test {

std::string bin_path(const std::string& name) { return std::string(CKORVAL_BIN_DIR) + "/" + name; }

namespace {
long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

PtySession::PtySession(const std::vector<std::string>& argv, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env, int rows, int cols)
    : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    // With UTF-8 off, a byte above 127 is not taken as part of a multibyte sequence.
    vterm_set_utf8(vt_, 0);
    vs_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(vs_, 1);

    // Everything the child needs is made before the fork: tests run sessions
    // from several threads, and a child of a threaded process may only make
    // async-signal-safe calls before exec (an allocation could wait for ever
    // on a lock another thread held at the fork).
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        bool replaced = false;
        // A name given in env takes the place of the inherited one: with TERM=ansi in env, the
        // test's own TERM entry is left out, so the child does not find two.
        for (const auto& kv : env) replaced = replaced || kv.first == key;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [k, v] : env) environment.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These are pointers into the strings of environment, which must not grow or change from here
    // until the exec.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        // wait_exit() shows these codes to the test: 126 when the directory cannot be entered, 127
        // when the program cannot be run. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    // pump() reads until nothing is left and type() writes until the queue is full; on a blocking
    // descriptor both could hang there.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    // A child already reaped is not signalled, as its pid may have passed to another process.
    if (pid_ > 0 && !exited_) {
        // The program leads a session of its own (forkpty): its whole
        // process group goes, so a door started by a program under test is
        // never left behind without its terminal.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
    }
    if (master_ >= 0) close(master_);
    if (vt_) vterm_free(vt_);
}

// When the input queue is full, the loop pumps output before it tries again: a program stuck
// writing to a full terminal would not get round to reading its keys. Each accepted part restarts
// the 10 s.
void PtySession::type(const std::string& keys) {
    size_t off = 0;
    long long progress = now_ms();
    while (off < keys.size()) {
        ssize_t n = write(master_, keys.data() + off, keys.size() - off);
        if (n > 0) {
            off += static_cast<size_t>(n);
            progress = now_ms();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The rest is dropped when the program has ended or has not
            // read a key for 10 s: a typist does not wait for ever either.
            pump(10);
            if (!running() || now_ms() - progress > 10000) return;
        }
    }
}

// Rewrites ESC [ s and ESC [ u, the save and restore of the cursor, as ESC 7 and ESC 8. A sequence
// may be split between two reads, so its start waits in carry: "ab" ESC [ gives "ab", and a
// following "sX" then gives ESC 7 X.
std::string save_restore_for_vterm(std::string& carry, const char* buf, size_t n) {
    std::string in = carry + std::string(buf, n);
    carry.clear();
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '\x1b') {
            const size_t left = in.size() - i;
            // Holding back a short tail also keeps the test below from looking past the end of in.
            if (left == 1 || (left == 2 && in[i + 1] == '[')) {
                carry = in.substr(i);
                break;
            }
            if (in[i + 1] == '[' && (in[i + 2] == 's' || in[i + 2] == 'u')) {
                // The literals are split because a hex escape takes every hex digit after it, and
                // the 7 or 8 would become part of it.
                out += in[i + 2] == 's' ? "\x1b"
                                          "7"
                                        : "\x1b"
                                          "8";
                i += 2;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// Reads what the program wrote within timeout_ms; false when nothing came.
bool PtySession::pump(int timeout_ms) {
    if (master_ < 0) {
        // The line is down: nothing to read, but a caller's wait still sleeps.
        poll(nullptr, 0, timeout_ms);
        return false;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    bool got = false;
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        // Ends when the queue is empty or, on Linux, with an error once the program's side is
        // closed. In that second case poll does not wait, so false can come before timeout_ms is
        // up.
        if (n <= 0) break;
        raw_.append(buf, static_cast<size_t>(n));
        const std::string vt = save_restore_for_vterm(carry_, buf, static_cast<size_t>(n));
        vterm_input_write(vt_, vt.data(), vt.size());
        got = true;
    }
    return got;
}

bool PtySession::running() {
    if (exited_) return false;
    rusage use{};
    // A child can be reaped once only, so the status and usage are kept here; its /proc entry is
    // gone afterwards, which is why cpu_ms() has two sources.
    if (wait4(pid_, &status_, WNOHANG, &use) == pid_) {
        exited_ = true;
        const auto ms = [](const timeval& t) { return static_cast<long>(t.tv_sec) * 1000 + t.tv_usec / 1000; };
        reaped_cpu_ms_ = ms(use.ru_utime) + ms(use.ru_stime);
    }
    return !exited_;
}

long PtySession::cpu_ms() {
    if (running()) {
        // Fields 14 and 15 of /proc/<pid>/stat, after the command in parentheses.
        std::ifstream f("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The command may itself hold spaces or parentheses, so counting starts after the last
        // one. The text then begins at field 3, and skipping fields 3 to 13 leaves utime next.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(stat.substr(close + 2));
        std::string skip;
        for (int i = 3; i < 14; ++i) fields >> skip;
        long utime = 0, stime = 0;
        fields >> utime >> stime;
        // Clock ticks to milliseconds: at 100 ticks a second, 25 ticks are 250 ms.
        return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
    }
    return reaped_cpu_ms_;
}

// The predicate is tried before any pump, so a timeout of 0 judges the screen as it stands.
bool PtySession::wait_for(const std::function<bool()>& pred, int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        if (pred()) return true;
        long long left = end - now_ms();
        if (left <= 0) return false;
        // Once the program has ended, the wait stops early. Output written just before the end may
        // still be queued, so it is drained before the last verdict.
        if (!pump(static_cast<int>(left < 50 ? left : 50)) && !running()) {
            while (pump(0)) {}
            return pred();
        }
    }
}

bool PtySession::wait_text(const std::string& text, int timeout_ms) {
    return wait_for([&] { return screen().find(text) != std::string::npos; }, timeout_ms);
}

// Each arrival starts the quiet time afresh, so this returns only after a gap of quiet_ms in the
// output.
void PtySession::settle(int quiet_ms) {
    while (pump(quiet_ms)) {}
}

// Rows and columns count from 1 here and from 0 in libvterm. A position off the screen gives a
// default Cell.
Cell screen_cell(VTermScreen* vs, int r, int c) {
    VTermScreenCell sc;
    VTermPos pos{r - 1, c - 1};
    Cell out;
    if (!vterm_screen_get_cell(vs, pos, &sc)) return out;
    out.ch = sc.chars[0] ? sc.chars[0] : ' ';
    auto colour = [](const VTermColor& col, bool fg) {
        // -1 stands for the default colour and -2 for a direct RGB one; other values are palette
        // indexes.
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&col)) return static_cast<int>(col.indexed.idx);
        return -2;
    };
    out.fg = colour(sc.fg, true);
    out.bg = colour(sc.bg, false);
    out.bold = sc.attrs.bold;
    out.blink = sc.attrs.blink;
    return out;
}

Cell PtySession::cell(int r, int c) const { return screen_cell(vs_, r, c); }

// One character per cell, so a match at index 4 starts in column 5. Trailing blanks are cut, and a
// search for text ending in spaces can miss.
std::string PtySession::row(int r) const {
    std::string s;
    for (int c = 1; c <= cols_; ++c) {
        uint32_t ch = cell(r, c).ch;
        s += ch < 256 ? static_cast<char>(ch) : '?';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string PtySession::screen() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) s += row(r) + "\n";
    return s;
}

// The topmost match wins; 0 is free to mean "not found" as rows start at 1.
int PtySession::find_row(const std::string& text) const {
    for (int r = 1; r <= rows_; ++r)
        if (row(r).find(text) != std::string::npos) return r;
    return 0;
}

int PtySession::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int PtySession::cursor_col() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

// Pumps while it waits, since a program blocked on a full terminal could never exit. Both a
// timeout and a death by signal give -1; term_signal() is 0 after the first and the signal's
// number after the second.
int PtySession::wait_exit(int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    while (running()) {
        if (now_ms() > end) return -1;
        pump(20);
    }
    while (pump(0)) {}
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int PtySession::term_signal() const { return exited_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

// Closing the master is what the program sees as a lost line. The -1 keeps pump() and the
// destructor off the closed descriptor, while the screen drawn so far stays readable.
void PtySession::hangup() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

}  // namespace test
