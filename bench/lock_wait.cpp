// Measures what a node costs while it waits for another node, through real
// processes and /proc: the CPU share of one core and the wake-ups a second
// of a waiter, for each kind of wait:
//   - the header lock of a message base held by another node (mb_lockmbhdr);
//   - .SDA held exclusively by another node while the waiter holds the
//     header lock, as when two nodes post at once (mb_open_da);
//   - a share-mode conflict on a door file opened deny-all by another node
//     (nopen, retried for as long as the measurement lasts).
// The floor, measured in the same run, is a process blocked in the kernel
// in a lock call (F_OFD_SETLKW) on a lock another process holds.
//
// Not a test: it prints figures. Usage: lock_wait [seconds] (default 5,
// at most 9 so that the 10-second retry time of the waits is not reached).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/proc_stats.h"
#include "doorkit/files.h"
#include "mblib/mblib.h"
#include "platform/share.h"
#include "platform/terminal.h"

namespace {

using bench::cpu_ns;
using bench::now_ns;
using bench::wakeups;

struct NullSink : plat::OutputSink {
    void write(const char*, size_t) override {}
} g_null;

// A child process that runs fn, tells the parent through a pipe that it is
// in place (fn writes the byte), and lives until the parent ends it.
struct Child {
    pid_t pid = -1;
    int ready = -1;  // read end: one byte when in place
};

Child spawn(const std::function<void(int ready_fd)>& fn) {
    int p[2];
    if (::pipe(p) != 0) std::exit(2);
    Child c;
    c.pid = ::fork();
    if (c.pid < 0) std::exit(2);
    if (c.pid == 0) {
        ::close(p[0]);
        plat::set_output(&g_null);
        fn(p[1]);
        // Still here: wait to be ended.
        for (;;) ::pause();
    }
    ::close(p[1]);
    c.ready = p[0];
    return c;
}

void signal_ready(int fd) {
    if (::write(fd, "r", 1) != 1) _exit(3);
}

bool wait_ready(const Child& c) {
    pollfd p{c.ready, POLLIN, 0};
    char b;
    return ::poll(&p, 1, 5000) == 1 && ::read(c.ready, &b, 1) == 1;
}

void end(Child& c) {
    if (c.pid > 0) {
        ::kill(c.pid, SIGKILL);
        ::waitpid(c.pid, nullptr, 0);
    }
    if (c.ready >= 0) ::close(c.ready);
    c = Child{};
}

struct Cost {
    double cpu_pct;
    double wakeups_per_s;
};

// The waiter's cost over `seconds`, starting a little after it began to wait.
Cost measure(pid_t pid, int seconds) {
    ::poll(nullptr, 0, 300);
    const uint64_t c0 = cpu_ns(pid), t0 = now_ns();
    const long w0 = wakeups(pid);
    ::poll(nullptr, 0, seconds * 1000);
    const uint64_t c1 = cpu_ns(pid), t1 = now_ns();
    const long w1 = wakeups(pid);
    const double span = static_cast<double>(t1 - t0);
    return {100.0 * static_cast<double>(c1 - c0) / span, static_cast<double>(w1 - w0) * 1e9 / span};
}

std::string g_dir;
std::string base() { return g_dir + "/WAIT"; }

void open_base_or_die() {
    std::snprintf(mb_file, sizeof mb_file, "%s", base().c_str());
    if (mb_open(10) != 0) _exit(4);
}

// Holds a lock as another node would, then lets `waiter` wait for it.
Cost run_wait(const char* what, const std::function<void(int)>& holder, const std::function<void(int)>& waiter,
              int seconds) {
    Child h = spawn(holder);
    if (!wait_ready(h)) {
        std::fprintf(stderr, "%s: the holder did not take its lock\n", what);
        std::exit(2);
    }
    Child w = spawn(waiter);
    if (!wait_ready(w)) {
        std::fprintf(stderr, "%s: the waiter did not start\n", what);
        std::exit(2);
    }
    const Cost c = measure(w.pid, seconds);
    int status = 0;
    const bool still_waiting = ::waitpid(w.pid, &status, WNOHANG) == 0;
    end(w);
    end(h);
    if (!still_waiting) std::printf("  (%s: the waiter stopped waiting early)\n", what);
    return c;
}

// One line: the cost, its ratio to the floor (when the floor is not zero)
// and whether it meets the goal of a sleeping wait: under 0.1% of a core
// and at most 25 wake-ups a second.
void report(const char* what, const Cost& c, const Cost& floor) {
    char ratio[64] = "floor 0";
    if (floor.cpu_pct > 0) std::snprintf(ratio, sizeof ratio, "%.0fx the floor", c.cpu_pct / floor.cpu_pct);
    const bool goal = c.cpu_pct < 0.1 && c.wakeups_per_s <= 25;
    std::printf("%-44s CPU %8.4f%% of a core, %7.1f wake-ups/s  (%s; goal %s)\n", what, c.cpu_pct, c.wakeups_per_s,
                ratio, goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 5, 1, 9);
    char tmpl[] = "/tmp/ckorval-lockwait.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    g_dir = tmpl;
    std::snprintf(mb_file, sizeof mb_file, "%s", base().c_str());
    if (mb_open(10) != 0 || mb_create(0, 0, 0, 0, 10) != 0) return 2;
    mb_close();
    const std::string door_file = g_dir + "/DAILY.DBF";
    std::fclose(std::fopen(door_file.c_str(), "wb"));

    auto hold_header_lock = [](int ready) {
        open_base_or_die();
        if (mb_lockmbhdr(10) != 0) _exit(5);
        signal_ready(ready);
    };

    // The floor: blocked in the kernel on the held header lock.
    const Cost floor = run_wait(
        "floor", hold_header_lock,
        [](int ready) {
            const int fd = ::open((base() + ".SHD").c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = mb::kHeaderLockStart;
            fl.l_len = mb::kHeaderLockLen;
            signal_ready(ready);
            ::fcntl(fd, F_OFD_SETLKW, &fl);
        },
        seconds);
    const Cost header = run_wait(
        "header lock", hold_header_lock,
        [](int ready) {
            std::snprintf(mb_file, sizeof mb_file, "%s", base().c_str());
            signal_ready(ready);
            // Opening checks the base header under the header lock: the
            // wait begins there.
            if (mb_open(10) == 0) mb_lockmbhdr(10);
        },
        seconds);
    const Cost sda = run_wait(
        ".SDA",
        [](int ready) {
            open_base_or_die();
            if (mb_open_da(10) != 0) _exit(5);
            signal_ready(ready);
        },
        [](int ready) {
            open_base_or_die();
            if (mb_lockmbhdr(10) != 0) _exit(5);
            signal_ready(ready);
            mb_open_da(10);
        },
        seconds);
    const Cost share = run_wait(
        "share mode",
        [&](int ready) {
            if (plat::share_open(door_file, O_RDWR, plat::Share::DenyAll) < 0) _exit(5);
            signal_ready(ready);
        },
        [&](int ready) {
            signal_ready(ready);
            for (;;) nopen(door_file.c_str(), O_KIT_RDWR);
        },
        seconds);

    std::printf("A node waiting %d s for another node:\n", seconds);
    report("floor: blocked in a lock call", floor, floor);
    report("waiting for the header lock", header, floor);
    report("waiting for .SDA held exclusively", sda, floor);
    report("waiting out a share-mode conflict (nopen)", share, floor);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
