#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sysio.h"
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

bool write_file_atomic(const std::string& path, const void* data, size_t len, mode_t mode) {
    std::string tmp = path + ".tmp" + std::to_string(::getpid());
    // A leftover of the same name (a process of that number that died)
    // must not lend the new file its rights: start from a fresh file.
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = write_all(fd, data, len) && sys().fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && sys().rename(tmp.c_str(), path.c_str()) == 0) {
        // Make the rename itself durable.
        const size_t slash = path.find_last_of('/');
        std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            ::fsync(dfd);
            ::close(dfd);
        }
        return true;
    }
    ::unlink(tmp.c_str());
    return false;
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
