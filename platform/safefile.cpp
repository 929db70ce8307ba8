/*
 * Replaces, copies, removes and opens files so that a crash leaves a path with its old content or
 * its new content, not a mixture. write_file_atomic and copy_file_atomic only supply the bytes;
 * replace_with puts them in a temporary file beside the target, flushes it, renames it and then
 * flushes the folder, and that order is what the guarantee rests on. The temporary's name ends in
 * the process id, by which remove_stale_temporaries recognises leftovers of processes that are
 * gone.
 */
#include "platform/safefile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include "platform/sysio.h"

namespace plat {
namespace {

// The directory part of a path ("." for a bare name), with no slash at the end.
std::string dir_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // "/x" needs its own case, as the cut would leave an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_dir(const std::string& path) { sync_folder_of(path); }

// Writes a new file under the temporary name with fill(), flushes it and
// renames it over path.
bool replace_with(const std::string& path, mode_t mode, const std::function<bool(int)>& fill) {
    const std::string tmp = temporary_name(path);
    // A leftover of the same name (a process of that number that died, or a
    // link planted there) must not receive the bytes or lend its rights:
    // start from a fresh file.
    ::unlink(tmp.c_str());
    // O_EXCL makes the open fail if something took the name again since the unlink.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // Flushed before the rename: otherwise a crash could leave the final name on a file whose data
    // never reached the disk.
    bool ok = fill(fd) && sys().fsync(fd) == 0;
    // close stands on the left so that it runs even after a failure; its own error counts as well.
    ok = (::close(fd) == 0) && ok;
    if (ok && sys().rename(tmp.c_str(), path.c_str()) == 0) {
        sync_dir(path);
        return true;
    }
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace

int open_regular(const std::string& path, int flags) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. The type is then
    // checked on the descriptor, so a path changed meanwhile makes no difference.
    int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool dir = S_ISDIR(st.st_mode);
        ::close(fd);
        // Set after close, which may change errno.
        errno = dir ? EISDIR : ENXIO;
        return -1;
    }
    // Leaves the descriptor blocking unless the caller asked otherwise.
    if (!(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Goes on after short reads. An end of file before len bytes is a failure, with buf partly filled;
// len 0 succeeds without reading.
bool read_exact(int fd, void* buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::read(fd, static_cast<char*>(buf) + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Same folder as the target, so the rename stays within one file system: "a.dat" in process 123
// gives "a.dat.tmp123".
std::string temporary_name(const std::string& path) { return path + ".tmp" + std::to_string(::getpid()); }

bool write_file_atomic(const std::string& path, const void* data, size_t len, mode_t mode) {
    return replace_with(path, mode, [&](int fd) { return write_all(fd, data, len); });
}

bool copy_file_atomic(const std::string& from, const std::string& to, mode_t mode) {
    int in = open_regular(from);
    if (in < 0) return false;
    const bool ok = replace_with(to, mode, [in](int out) {
        char buf[16384];
        for (;;) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // Zero is the end of the source; a read error makes replace_with drop the temporary
            // and keep the target.
            if (n <= 0) return n == 0;
            if (!write_all(out, buf, static_cast<size_t>(n))) return false;
        }
    });
    ::close(in);
    return ok;
}

void sync_file_and_dir(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    sync_dir(path);
}

bool remove_durably(const std::string& path) {
    // A file already gone counts as removed, and the folder is still flushed, since that earlier
    // removal may not be on disk yet.
    if (sys().unlink(path.c_str()) != 0 && errno != ENOENT) return false;
    int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    const bool ok = sys().fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

void remove_stale_temporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    // Keeps its slash, so that dir plus an entry's name is a usable path; empty for a bare name.
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp";
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return;
    while (dirent* e = ::readdir(d.get())) {
        const char* rest = e->d_name;
        // The temporary of a file that is gone meanwhile may differ in case.
        if (strncasecmp(rest, prefix.c_str(), prefix.size()) != 0) continue;
        rest += prefix.size();
        const size_t digits = std::strlen(rest);
        // Only a pure number of one to nine digits passes, which fits a pid_t: ".tmp12a" is left
        // alone.
        if (digits == 0 || digits > 9 || std::strspn(rest, "0123456789") != digits) continue;
        // Signal 0 only tests for the process. Any error but ESRCH, such as EPERM for another
        // user's process, means it may be alive and its file stays.
        if (::kill(static_cast<pid_t>(std::atol(rest)), 0) == 0 || errno != ESRCH) continue;
        ::unlink((dir + e->d_name).c_str());
    }
}

// A created, renamed or removed name is an entry in its folder, so the folder itself has to be
// flushed.
bool sync_folder_of(const std::string& path) {
    const int dfd = ::open(dir_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    const bool ok = sys().fsync(dfd) == 0;
    ::close(dfd);
    return ok;
}

}  // namespace plat
