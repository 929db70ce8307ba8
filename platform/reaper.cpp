#include "platform/reaper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/clock.h"

namespace plat {
namespace {

struct Proc {
    pid_t pid;
    pid_t ppid;
    bool zombie;
};

// The parent and state of one process from /proc/<pid>/stat: the fields
// after the command name, which ends at the last ')' (a name may hold any
// byte, ')' included).
bool read_stat(pid_t pid, Proc* p) {
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return false;
    buf[n] = 0;
    const char* close_paren = std::strrchr(buf, ')');
    if (!close_paren || close_paren[1] != ' ') return false;
    char state = close_paren[2];
    char* end = nullptr;
    const long ppid = std::strtol(close_paren + 3, &end, 10);
    if (end == close_paren + 3) return false;
    *p = Proc{pid, static_cast<pid_t>(ppid), state == 'Z' || state == 'X'};
    return true;
}

// Every descendant of this process, found by walking the parent links of
// all processes in /proc.
std::vector<Proc> scan() {
    std::multimap<pid_t, Proc> by_parent;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            if (pid <= 0 || *end) continue;
            Proc p;
            if (read_stat(static_cast<pid_t>(pid), &p)) by_parent.emplace(p.ppid, p);
        }
        ::closedir(d);
    }
    std::vector<Proc> out;
    std::vector<pid_t> todo{::getpid()};
    while (!todo.empty()) {
        const pid_t parent = todo.back();
        todo.pop_back();
        auto [from, to] = by_parent.equal_range(parent);
        for (auto it = from; it != to; ++it) {
            out.push_back(it->second);
            todo.push_back(it->second.pid);
        }
    }
    return out;
}

// Reaps the descendants that are this process's children and have ended.
void reap(const std::vector<Proc>& procs) {
    for (const Proc& p : procs) {
        if (p.ppid != ::getpid()) continue;
        int status;
        while (::waitpid(p.pid, &status, WNOHANG) < 0 && errno == EINTR) {}
    }
}

void signal_all(const std::vector<Proc>& procs, int sig) {
    for (const Proc& p : procs) {
        if (!p.zombie) ::kill(p.pid, sig);
    }
}

// Sleeps until one of the living descendants ends, the drain descriptor
// has something, or ms pass (not at all when none is living). A descendant
// with no pidfd (an old kernel) is looked at again after 100 ms.
void sleep_on(const std::vector<Proc>& procs, int ms, int* drain_fd, const std::function<bool()>& drain) {
    std::vector<pollfd> fds;
    bool fallback = false;
    for (const Proc& p : procs) {
        if (p.zombie) continue;
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p.pid, 0));
        if (fd >= 0) fds.push_back(pollfd{fd, POLLIN, 0});
        else fallback = true;
    }
    const size_t pidfds = fds.size();
    if (*drain_fd >= 0) fds.push_back(pollfd{*drain_fd, POLLIN, 0});
    if (fallback && ms > 100) ms = 100;
    // Only dead ones left: reaping them is what moves on, not waiting.
    if (pidfds == 0 && !fallback) ms = 0;
    if (::poll(fds.data(), fds.size(), ms) > 0 && *drain_fd >= 0 && fds.back().revents && !drain()) *drain_fd = -1;
    for (size_t i = 0; i < pidfds; ++i) ::close(fds[i].fd);
}

}  // namespace

void become_subreaper() {
    static bool done = false;
    if (!done) done = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

void end_descendants(pid_t group, int grace_ms, int drain_fd, const std::function<bool()>& drain) {
    if (group > 0) ::kill(-group, SIGTERM);
    std::vector<Proc> procs = scan();
    signal_all(procs, SIGTERM);
    // Those that heed SIGTERM go within the grace time.
    const uint64_t end = real_mono_ms() + static_cast<uint64_t>(grace_ms);
    for (;;) {
        reap(procs);
        procs = scan();
        if (procs.empty()) return;
        const uint64_t now = real_mono_ms();
        if (now >= end) break;
        // A descendant may have started meanwhile: it is told too.
        signal_all(procs, SIGTERM);
        sleep_on(procs, static_cast<int>(end - now), &drain_fd, drain);
    }
    // The rest are killed. A dead one whose parent lives on is reaped by
    // that parent or, once it is killed too, passed to this process.
    for (;;) {
        if (group > 0) ::kill(-group, SIGKILL);
        signal_all(procs, SIGKILL);
        sleep_on(procs, 1000, &drain_fd, drain);
        reap(procs);
        procs = scan();
        if (procs.empty()) return;
    }
}

}  // namespace plat
