// Measures what a door costs while it waits for the caller, through a real
// pseudo-terminal and /proc:
//   - the CPU the door uses over a stretch of idle time at a key prompt
//     (the line editor's, the wait that once spun for quick echo, and a
//     plain getkey prompt), with the wake-ups it makes; and the same for the
//     real door (build/bin/ckorval on a sample board) at its first question;
//   - the delay from a key written to the terminal to its echo coming back
//     (median and 99th percentile), typed into the door and into the floor
//     in turn.
// The floor of both, measured in the same run, is a bare raw-mode echo loop
// on the same kind of pty that sleeps in poll() with no time-out.
// Goals: idle CPU below 0.01% of one core with under one wake-up a second
// (every wait sleeps to the next key, signal or limit), and a median echo
// delay below 1 ms.
//
// Not a test: it prints figures. Usage: key_wait [idle seconds] [keys]
// (defaults 10 and 1000). Exit status 0 when both goals are met, 1 otherwise.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/proc_stats.h"
#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "doorkit/sessionend.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "tools/board_layout.h"

namespace {

using bench::cpu_ns;
using bench::now_ns;
using bench::wakeups;

// The yardstick for the echo delay: a bare raw-mode echo loop on the same
// kind of pty, so the door's own share of the delay can be told apart.
[[noreturn]] void baseline() {
    termios t;
    tcgetattr(STDIN_FILENO, &t);
    cfmakeraw(&t);
    tcsetattr(STDIN_FILENO, TCSANOW, &t);
    if (::write(STDOUT_FILENO, "[editor]", 8) < 0) _exit(1);
    char c;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, -1) <= 0) continue;
        if (::read(STDIN_FILENO, &c, 1) != 1) _exit(0);
        if (c == '\r') {
            if (::write(STDOUT_FILENO, "\r\n[editor]", 11) < 0) _exit(1);
        } else if (c == 'Q') {
            _exit(0);
        } else if (::write(STDOUT_FILENO, &c, 1) < 0) {
            _exit(1);
        }
    }
}

// The door side: the kit on the pty as standard input and output. "e" runs
// the line editor prompt, "k" a getkey prompt; each prompt is announced with
// a marker line so the measuring side knows when the door is waiting.
[[noreturn]] void door(const char* kind) {
    if (kind[0] == 'b') baseline();
    user_misc = 3;
    user_level = 90;  // no time limit
    sec_warn = 60'000;
    sec_timeout = 60'000;
    plat::terminal_init();
    int code = 0;
    try {
        char line[81];
        for (bool more = true; more;) {
            rputs(kind[0] == 'e' ? "[editor]" : "[getkey]");
            if (kind[0] == 'e') {
                line[0] = 0;
                getstr(line, 80, 0);
                more = std::strcmp(line, "quit") != 0;
            } else {
                char k = getkey(0);
                more = k != 'Q';
                if (more) outchar(k);
            }
        }
    } catch (const kit::SessionEnd& end) {
        code = kit::exit_code(end.cause);  // a hang-up or a limit
    }
    plat::exit_program(code);
}

struct Door {
    pid_t pid = -1;
    int master = -1;
};

Door start_door(const char* kind) {
    Door d;
    d.pid = forkpty(&d.master, nullptr, nullptr, nullptr);
    if (d.pid < 0) {
        std::perror("forkpty");
        std::exit(2);
    }
    if (d.pid == 0) door(kind);
    return d;
}

// Reads from the pty until `want` has been seen or the time is up.
bool read_until(int fd, const std::string& want, int timeout_ms) {
    std::string got;
    const uint64_t end = now_ns() + static_cast<uint64_t>(timeout_ms) * 1'000'000u;
    while (got.find(want) == std::string::npos) {
        const uint64_t t = now_ns();
        if (t >= end) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>((end - t) / 1'000'000u) + 1) <= 0) continue;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        got.append(buf, static_cast<size_t>(n));
    }
    return true;
}

struct Idle {
    double pct;      // of one core
    double wakeups;  // a second
};
Idle g_idle_floor{0, 0};

// " (n x the floor)", or the floor's own words when it is zero.
std::string vs_floor(double v, double floor) {
    char buf[64];
    if (floor > 0) std::snprintf(buf, sizeof buf, " (%.1fx the floor)", v / floor);
    else std::snprintf(buf, sizeof buf, " (floor 0)");
    return buf;
}

// The share of one core a waiting process uses over `seconds`, printed with
// its wake-ups a second and their ratios to the floor.
Idle measure_idle(pid_t pid, int seconds, const char* what) {
    ::poll(nullptr, 0, 200);  // let start-up settle
    const uint64_t c0 = cpu_ns(pid), t0 = now_ns();
    const long w0 = wakeups(pid);
    ::poll(nullptr, 0, seconds * 1000);
    const uint64_t c1 = cpu_ns(pid), t1 = now_ns();
    const long w1 = wakeups(pid);
    const double pct = 100.0 * static_cast<double>(c1 - c0) / static_cast<double>(t1 - t0);
    const double wps = static_cast<double>(w1 - w0) / seconds;
    std::printf("%s for %d s: CPU %.4f%% of one core (%.3f ms)%s, %.1f wake-ups/s%s\n", what, seconds, pct,
                static_cast<double>(c1 - c0) / 1e6, vs_floor(pct, g_idle_floor.pct).c_str(), wps,
                vs_floor(wps, g_idle_floor.wakeups).c_str());
    return {pct, wps};
}

void stop_door(Door& d, const char* quit) {
    if (::write(d.master, quit, std::strlen(quit)) < 0) {}
    for (int k = 0; k < 100; ++k) {
        int status;
        if (::waitpid(d.pid, &status, WNOHANG) == d.pid) {
            ::close(d.master);
            return;
        }
        ::poll(nullptr, 0, 20);
    }
    ::kill(d.pid, SIGKILL);
    ::waitpid(d.pid, nullptr, 0);
    ::close(d.master);
}

Idle idle_at_prompt(const char* kind, int seconds) {
    Door d = start_door(kind);
    const std::string marker = kind[0] == 'k' ? "[getkey]" : "[editor]";
    if (!read_until(d.master, marker, 5000)) {
        std::fprintf(stderr, "door did not come to its prompt\n");
        std::exit(2);
    }
    const char* what = kind[0] == 'e'   ? "idle at a line editor prompt"
                       : kind[0] == 'k' ? "idle at a getkey prompt"
                                        : "floor: the bare echo loop idle in poll()";
    const Idle idle = measure_idle(d.pid, seconds, what);
    if (kind[0] == 'b') g_idle_floor = idle;
    stop_door(d, kind[0] == 'e' ? "\x18quit\r" : "Q");
    return idle;
}

// The real door on a freshly laid sample board, idle at its first yes/no
// question. Skipped (result 0) when the door or the board cannot be had.
Idle real_door_idle(int seconds) {
    std::error_code ec;
    const std::string bin = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    const std::string door_bin = bin + "/ckorval";
    if (ec || ::access(door_bin.c_str(), X_OK) != 0) {
        std::printf("real door: %s not found, skipped\n", door_bin.c_str());
        return {0, 0};
    }
    char tmpl[] = "/tmp/ckorval-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return {0, 0};
    const std::string root = tmpl;
    std::string err;
    if (!board::lay_out(root, bin, &err)) {
        std::printf("real door: board not laid out (%s), skipped\n", err.c_str());
        std::filesystem::remove_all(root, ec);
        return {0, 0};
    }
    Door d;
    d.pid = forkpty(&d.master, nullptr, nullptr, nullptr);
    if (d.pid == 0) {
        const std::string node = root + "/node1/";
        if (::chdir((root + "/door").c_str()) != 0) _exit(127);
        ::setenv("SBBSNODE", node.c_str(), 1);
        ::setenv("SBBSNNUM", "1", 1);
        ::setenv("TERM", "ansi", 1);
        ::execl(door_bin.c_str(), door_bin.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Idle idle{0, 0};
    if (d.pid > 0 && read_until(d.master, "(y/N) ?", 5000)) {
        idle = measure_idle(d.pid, seconds, "the door (ckorval) idle at its first question");
    } else {
        std::printf("real door: no question on the screen, skipped\n");
    }
    if (d.pid > 0) {
        ::close(d.master);  // the line drops: the door ends as on a hang-up
        bool reaped = false;
        for (int k = 0; k < 100 && !reaped; ++k) {
            reaped = ::waitpid(d.pid, nullptr, WNOHANG) == d.pid;
            if (!reaped) ::poll(nullptr, 0, 20);
        }
        if (!reaped) {
            ::kill(d.pid, SIGKILL);
            ::waitpid(d.pid, nullptr, 0);
        }
    }
    std::filesystem::remove_all(root, ec);
    return idle;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[k];
}

struct Echo {
    double median_us, p99_us;
};

// Types keys into the bare echo loop and the door's line editor in turn,
// one key each, so that both see the same moments of a shared machine.
std::pair<Echo, Echo> echo_delays(int keys) {
    Door doors[2] = {start_door("b"), start_door("e")};
    for (Door& d : doors) {
        if (!read_until(d.master, "[editor]", 5000)) {
            std::fprintf(stderr, "door did not come to its prompt\n");
            std::exit(2);
        }
    }
    std::vector<double> us[2];
    unsigned seed = 12345;
    for (int k = 0; k < keys; ++k) {
        for (int i = 0; i < 2; ++i) {
            Door& d = doors[i];
            if (k % 60 == 59) {  // end the line before the field is full
                if (::write(d.master, "\r", 1) != 1 || !read_until(d.master, "[editor]", 2000)) break;
            }
            // The door is asleep in its wait when the key comes, as with a
            // person typing: a pause of 2 to 12 ms before each key.
            seed = seed * 1103515245u + 12345u;
            ::poll(nullptr, 0, 2 + static_cast<int>((seed >> 16) % 11));
            const char key = static_cast<char>('a' + k % 26);
            const uint64_t t0 = now_ns();
            if (::write(d.master, &key, 1) != 1) break;
            if (!read_until(d.master, std::string(1, key), 2000)) {
                std::fprintf(stderr, "no echo for key %d\n", k);
                break;
            }
            us[i].push_back(static_cast<double>(now_ns() - t0) / 1000.0);
        }
    }
    stop_door(doors[0], "Q");
    stop_door(doors[1], "\x18quit\r");
    Echo result[2] = {{1e9, 1e9}, {1e9, 1e9}};
    for (int i = 0; i < 2; ++i) {
        if (us[i].empty()) continue;
        result[i] = {percentile(us[i], 0.5), percentile(us[i], 0.99)};
        std::printf(
            "key to echo through the pty (%s), %zu keys: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n",
            i == 0 ? "floor: bare echo loop" : "door's line editor", us[i].size(), result[i].median_us,
            percentile(us[i], 0.9), result[i].p99_us, percentile(us[i], 1.0));
    }
    return {result[0], result[1]};
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int keys = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    idle_at_prompt("b", seconds);
    const Idle waits[3] = {idle_at_prompt("e", seconds), idle_at_prompt("k", seconds), real_door_idle(seconds)};
    const auto [bare, echo] = echo_delays(keys);
    std::printf(
        "key to echo against the floor: median %.2fx, p99 %.2fx (the door's own share of the median: %.1f us)\n",
        echo.median_us / bare.median_us, echo.p99_us / bare.p99_us, echo.median_us - bare.median_us);
    bool ok = echo.median_us < 1000.0;
    for (const Idle& w : waits) ok = ok && w.pct < 0.01 && w.wakeups < 1.0;
    std::printf("goals (idle CPU < 0.01%%, < 1 wake-up/s, median echo < 1 ms): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
