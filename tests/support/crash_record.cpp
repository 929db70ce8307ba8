// The recorder of crash_replay.h: the platform's system-call table swapped
// for calls that make the real call and then log what it changed. Files are
// known by their device and inode, so a write is logged against the file
// whatever name it has by then; a file the run did not create is named (from
// /proc/self/fd) when the run first changes it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "platform/sysio.h"
#include "tests/support/crash_replay.h"

namespace crash {
namespace {

int g_log = -1;
// The table as it was before the swap. The wrappers call through it; going through plat::sys()
// would lead them back into themselves.
plat::SysCalls g_real;
std::map<std::pair<dev_t, ino_t>, uint32_t> g_files;
// Starts at 1 because file_of returns 0 for "no file". It is not reset between recordings.
uint32_t g_next = 1;

void put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
void put_text(std::string& out, const std::string& s) {
    const uint32_t n = static_cast<uint32_t>(s.size());
    put(out, &n, sizeof n);
    out += s;
}

// Writes kind, file number and offset as raw bytes, then three texts each led by a 32-bit length.
// read_log takes the fields in this same order and width, so both must change together. The direct
// ::write bypasses the swapped table and so is not itself recorded. A short or failed write ends
// the process, since a log with a gap would replay a run that did not happen.
void log_op(const Op& op) {
    std::string rec;
    put(rec, &op.kind, sizeof op.kind);
    put(rec, &op.file, sizeof op.file);
    put(rec, &op.offset, sizeof op.offset);
    put_text(rec, op.data);
    put_text(rec, op.path);
    put_text(rec, op.to);
    // One write per record on an append descriptor: whole records only.
    if (::write(g_log, rec.data(), rec.size()) != static_cast<ssize_t>(rec.size())) std::abort();
}

// The absolute name of path: its folder resolved, its last part as given.
std::string absolute(const char* path) {
    std::string p(path);
    const size_t slash = p.rfind('/');
    // A bare name belongs to the current folder, and "/x" to the root: with /b current, "A.DAT"
    // becomes "/b/A.DAT". The last part is left unresolved because the file may not exist yet.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    char real[PATH_MAX];
    if (!::realpath(dir.c_str(), real)) return p;
    std::string out(real);
    if (out != "/") out += '/';
    return out + base;
}

std::string fd_path(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating zero, so the string is built from the length it returns.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// The number of fd's file, named in the log the first time it is met; 0
// for anything but a regular file.
uint32_t file_of(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // The Bind goes into the log before the caller's own record, so the replayer knows the number
    // by the time a change uses it.
    auto [it, added] = g_files.try_emplace({st.st_dev, st.st_ino}, g_next);
    if (added) {
        ++g_next;
        Op op;
        op.kind = Op::Bind;
        op.file = it->second;
        op.path = fd_path(fd);
        log_op(op);
    }
    return it->second;
}

ssize_t rec_write(int fd, const void* buf, size_t len) {
    const ssize_t n = g_real.write(fd, buf, len);
    if (n > 0) {
        if (const uint32_t f = file_of(fd)) {
            Op op;
            op.kind = Op::Write;
            op.file = f;
            // The position after the write, less the bytes written, is where they went. This also
            // holds for append descriptors: 20 bytes added to a file of 100 leave the position at
            // 120, giving 100.
            op.offset = static_cast<uint64_t>(::lseek(fd, 0, SEEK_CUR) - n);
            // After a short write, just the n bytes that reached the file are logged.
            op.data.assign(static_cast<const char*>(buf), static_cast<size_t>(n));
            log_op(op);
        }
    }
    return n;
}

ssize_t rec_pwrite(int fd, const void* buf, size_t len, off_t pos) {
    const ssize_t n = g_real.pwrite(fd, buf, len, pos);
    if (n > 0) {
        if (const uint32_t f = file_of(fd)) {
            Op op;
            op.kind = Op::Write;
            op.file = f;
            op.offset = static_cast<uint64_t>(pos);
            op.data.assign(static_cast<const char*>(buf), static_cast<size_t>(n));
            log_op(op);
        }
    }
    return n;
}

// A folder is logged by name and a file by number, because they make different things last: names
// and bytes. A failed sync is not logged, so the replay still treats the earlier changes as open
// to loss.
int rec_fsync(int fd) {
    const int r = g_real.fsync(fd);
    struct stat st;
    if (r == 0 && ::fstat(fd, &st) == 0) {
        Op op;
        if (S_ISDIR(st.st_mode)) {
            op.kind = Op::DirSync;
            op.path = fd_path(fd);
            log_op(op);
        } else if (const uint32_t f = file_of(fd)) {
            op.kind = Op::Sync;
            op.file = f;
            log_op(op);
        }
    }
    return r;
}

int rec_ftruncate(int fd, off_t size) {
    const int r = g_real.ftruncate(fd, size);
    if (r == 0) {
        if (const uint32_t f = file_of(fd)) {
            Op op;
            op.kind = Op::Truncate;
            op.file = f;
            // For a truncate the offset field carries the new size.
            op.offset = static_cast<uint64_t>(size);
            log_op(op);
        }
    }
    return r;
}

int rec_open(const char* path, int flags, mode_t mode) {
    struct stat st;
    // Has to be asked before the open, after which the file exists either way.
    const bool created = (flags & O_CREAT) && ::lstat(path, &st) != 0;
    const std::string name = absolute(path);
    const int fd = g_real.open(path, flags, mode);
    if (fd < 0) return fd;
    if (created && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        Op op;
        op.kind = Op::Create;
        op.file = g_next++;
        // Assignment replaces an older entry, as the system may give a deleted file's inode number
        // to a new file.
        g_files[{st.st_dev, st.st_ino}] = op.file;
        op.path = name;
        log_op(op);
    } else if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY) {
        // O_TRUNC empties a file that was already there, which the replay must see as a change to
        // its bytes.
        if (const uint32_t f = file_of(fd)) {
            Op op;
            op.kind = Op::Truncate;
            op.file = f;
            log_op(op);
        }
    }
    return fd;
}

// Renames, links and unlinks are logged by name, since they change a folder and not a file's
// bytes. Calls that fail change nothing and leave no record.
int rec_rename(const char* from, const char* to) {
    const std::string a = absolute(from), b = absolute(to);
    const int r = g_real.rename(from, to);
    if (r == 0) {
        Op op;
        op.kind = Op::Rename;
        op.path = a;
        op.to = b;
        log_op(op);
    }
    return r;
}

int rec_link(const char* from, const char* to) {
    const std::string a = absolute(from), b = absolute(to);
    const int r = g_real.link(from, to);
    if (r == 0) {
        Op op;
        op.kind = Op::Link;
        op.path = a;
        op.to = b;
        log_op(op);
    }
    return r;
}

int rec_unlink(const char* path) {
    const std::string a = absolute(path);
    const int r = g_real.unlink(path);
    if (r == 0) {
        Op op;
        op.kind = Op::Unlink;
        op.path = a;
        log_op(op);
    }
    return r;
}

}  // namespace

bool start_recording(const std::string& log_path) {
    // A second start would save the wrappers as the real calls, and they would then call
    // themselves without end.
    if (g_log >= 0) return false;
    // O_APPEND keeps records already in the log, and O_CLOEXEC keeps the descriptor from programs
    // the run executes.
    g_log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (g_log < 0) return false;
    plat::SysCalls& table = plat::sys();
    g_real = table;
    table.write = rec_write;
    table.pwrite = rec_pwrite;
    table.fsync = rec_fsync;
    table.ftruncate = rec_ftruncate;
    table.open = rec_open;
    table.rename = rec_rename;
    table.link = rec_link;
    table.unlink = rec_unlink;
    return true;
}

void stop_recording() {
    if (g_log < 0) return;
    // The real calls go back before the log closes, so that later calls do not try to log to a
    // closed descriptor.
    plat::sys() = g_real;
    ::close(g_log);
    g_log = -1;
    // A later recording must name its files in the log afresh, so the old numbers are dropped.
    g_files.clear();
}

}  // namespace crash
