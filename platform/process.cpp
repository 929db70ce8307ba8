#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal.h"

extern char** environ;

namespace plat {
namespace {
std::function<void(int)>& exit_hook() {
    static std::function<void(int)> hook;
    return hook;
}
}  // namespace

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    out_flush();
    // The door ignores SIGPIPE (a lost caller is noticed as EPIPE), and an
    // ignored signal stays ignored across exec: the program gets the
    // default back, as it would from any other parent.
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
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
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
