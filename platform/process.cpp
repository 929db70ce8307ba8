#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/reaper.h"
#include "platform/terminal.h"

extern char** environ;

namespace plat {
namespace {
// Starts argv[0] with the arguments given; its pid, or -1. The door ignores
// SIGPIPE (a lost caller is noticed as EPIPE), and an ignored signal stays
// ignored across exec: the program gets the default back, as it would from
// any other parent. With out_fd >= 0 the program leads a process group of
// its own, reads /dev/null and writes its output and errors to out_fd: it
// never touches the caller's terminal, so nothing it starts can be stopped
// for reading or writing it from the background.
pid_t start_program(const std::vector<std::string>& argv, int out_fd = -1, int* start_errno = nullptr) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    out_flush();
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attr);
        return -1;
    }
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (out_fd >= 0) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    }
    posix_spawnattr_setflags(&attr, flags);
    pid_t pid;
    const int spawned = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0 && start_errno) *start_errno = spawned;
    return spawned == 0 ? pid : -1;
}

// Passes what the program wrote so far to the caller's output; false at
// its end (every writer gone) or on a read error.
bool relay(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out(buf, static_cast<size_t>(n));
            out_flush();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// Sleeps until the child ends or ms of real time pass (the program is a real
// process, whatever clock the door's own waits follow), relaying its output
// meanwhile; true when it ended (its status in *status). A pidfd wakes the
// sleep the moment the child ends; without one (an old kernel) the wait
// looks again every 100 ms. Signals and a hang-up do not cut the wait short.
bool wait_child(pid_t pid, int pidfd, int* out_fd, uint64_t ms, int* status) {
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
        pollfd p[2] = {{pidfd, POLLIN, 0}, {*out_fd, POLLIN, 0}};
        int timeout = static_cast<int>(left < 60000 ? left : 60000);
        if (pidfd < 0 && timeout > 100) timeout = 100;
        if (::poll(p, 2, timeout) > 0 && *out_fd >= 0 && p[1].revents && !relay(*out_fd)) {
            ::close(*out_fd);
            *out_fd = -1;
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

ProgramEnd run_program_limited(const std::vector<std::string>& argv, unsigned limit_s) {
    ProgramEnd end;
    become_subreaper();
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        end.start_errno = errno;
        return end;
    }
    const pid_t pid = start_program(argv, pipe_fds[1], &end.start_errno);
    ::close(pipe_fds[1]);
    int out_fd = pipe_fds[0];
    int status = -1;
    if (pid >= 0) {
        end.started = true;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        end.stopped = !wait_child(pid, pidfd, &out_fd, uint64_t{limit_s} * 1000u, &status);
        if (pidfd >= 0) ::close(pidfd);
    }
    // The program's group first, then whatever else it left (one in a
    // session of its own included); the program itself when it overran.
    end_descendants(pid, kStopGraceMs, out_fd, [&] { return relay(out_fd); });
    if (end.stopped) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    } else if (status >= 0 && WIFEXITED(status)) {
        end.status = WEXITSTATUS(status);
    } else if (status >= 0 && WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    if (out_fd >= 0) {
        relay(out_fd);
        ::close(out_fd);
    }
    return end;
}

void exit_program(int code) {
    out_flush();
    terminal_restore();
    std::exit(code);
}

}  // namespace plat
