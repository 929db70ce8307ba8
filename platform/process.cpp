#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/terminal.h"

extern char** environ;

namespace plat {
namespace {
std::function<void(int)>& exit_hook() {
    static std::function<void(int)> hook;
    return hook;
}

// Starts argv[0] with the arguments given; its pid, or -1. The door ignores
// SIGPIPE (a lost caller is noticed as EPIPE), and an ignored signal stays
// ignored across exec: the program gets the default back, as it would from
// any other parent.
pid_t start_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    out_flush();
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    const int spawned = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return spawned == 0 ? pid : -1;
}

// Sleeps until the child ends or ms of real time pass (the program is a real
// process, whatever clock the door's own waits follow); true when it ended
// (its status in *status). A pidfd wakes the sleep the moment the child ends; without one
// (an old kernel) the wait looks again every 100 ms. Signals and a hang-up
// do not cut the wait short.
bool wait_child(pid_t pid, int pidfd, uint64_t ms, int* status) {
    const uint64_t end = real_mono_ms() + ms;
    for (;;) {
        pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) {
            *status = -1;
            return true;
        }
        const uint64_t now = real_mono_ms();
        if (now >= end) return false;
        const uint64_t left = end - now;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left < 60000 ? left : 60000));
        } else {
            const uint64_t step = left < 100 ? left : 100;
            timespec ts{0, static_cast<long>(step) * 1000000L};
            ::nanosleep(&ts, nullptr);
        }
    }
}

constexpr int kStopGraceMs = 2000;  // from SIGTERM to SIGKILL

}  // namespace

int run_program(const std::vector<std::string>& argv) {
    const pid_t pid = start_program(argv);
    if (pid < 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program_limited(const std::vector<std::string>& argv, unsigned limit_s, bool* stopped) {
    *stopped = false;
    const pid_t pid = start_program(argv);
    if (pid < 0) return -1;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    if (!wait_child(pid, pidfd, uint64_t{limit_s} * 1000u, &status)) {
        *stopped = true;
        ::kill(pid, SIGTERM);
        if (!wait_child(pid, pidfd, kStopGraceMs, &status)) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    if (*stopped || status < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void set_exit_hook(std::function<void(int)> hook) { exit_hook() = std::move(hook); }

namespace {
int (*g_exit_filter)(int) = nullptr;
}  // namespace

void set_exit_filter(int (*filter)(int code)) { g_exit_filter = filter; }

void exit_program(int code) {
    if (int (*filter)(int) = g_exit_filter) {
        g_exit_filter = nullptr;
        code = filter(code);
    }
    out_flush();
    terminal_restore();
    if (exit_hook()) exit_hook()(code);
    std::exit(code);
}

}  // namespace plat
