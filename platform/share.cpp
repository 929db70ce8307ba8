#include "platform/share.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/lock.h"

namespace plat {
namespace {

// The lock bytes that stand for the share modes; far above any real data
// and any record lock the door or the host takes.
constexpr off_t kShareBase = static_cast<off_t>(0x7ffffff000000000LL);
constexpr off_t kReadAccess = kShareBase + 0;
constexpr off_t kWriteAccess = kShareBase + 1;
constexpr off_t kDenyRead = kShareBase + 2;
constexpr off_t kDenyWrite = kShareBase + 3;
bool held_by_other(int fd, off_t at) { return locked_elsewhere(fd, at, 1); }
bool take_shared(int fd, off_t at) { return try_lock(fd, at, 1, false); }

}  // namespace

int share_open(const std::string& path, int oflags, Share share, mode_t mode, uint32_t guard_wait_ms) {
    const int acc = oflags & O_ACCMODE;
    const bool reads = acc == O_RDONLY || acc == O_RDWR;
    const bool writes = acc == O_WRONLY || acc == O_RDWR;
    if (acc == O_WRONLY) oflags = (oflags & ~O_ACCMODE) | O_RDWR;

    // Truncation must wait until the share test has passed.
    const bool truncate = oflags & O_TRUNC;
    // Opened without waiting, so that a FIFO in the place of a data file
    // cannot hold the program up; a FIFO or a device is refused. (A folder
    // opened for reading stays open: its reads fail, which the callers
    // report as unreadable.)
    int fd = ::open(path.c_str(), (oflags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    const bool deny_read = share == Share::DenyAll;
    const bool deny_write = share != Share::DenyNone;
    auto conflicts = [&] {
        return (reads && held_by_other(fd, kDenyRead)) || (writes && held_by_other(fd, kDenyWrite)) ||
               (deny_read && held_by_other(fd, kReadAccess)) || (deny_write && held_by_other(fd, kWriteAccess));
    };

    // A conflict in plain sight ends the try at once (most failed tries of
    // a wait end here). Otherwise the test is made again under the guard,
    // without which two opens could both pass it. Another open holds the
    // guard for microseconds; a program that keeps a whole-file flock on the
    // file is a conflict like any other once guard_wait_ms are over.
    bool conflict = conflicts();
    if (!conflict) {
        if (!retry_with_backoff(guard_wait_ms, [fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; })) {
            conflict = true;
        } else {
            conflict = conflicts() || !((!reads || take_shared(fd, kReadAccess)) &&
                                        (!writes || take_shared(fd, kWriteAccess)) &&
                                        (!deny_read || take_shared(fd, kDenyRead)) &&
                                        (!deny_write || take_shared(fd, kDenyWrite)));
            ::flock(fd, LOCK_UN);
        }
    }
    if (conflict) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    if (!(oflags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int share_open_wait(const std::string& path, int oflags, Share share, mode_t mode, uint64_t limit_ms) {
    const uint64_t start = mono_ms();
    uint64_t pause = 1;
    for (;;) {
        const int fd = share_open(path, oflags, share, mode);
        if (fd >= 0 || errno != EACCES) return fd;
        const uint64_t waited = mono_ms() - start;
        if (waited >= limit_ms) {
            errno = EACCES;
            return -1;
        }
        const uint64_t left = limit_ms - waited;
        // An exclusive open conflicts with every other open, so it can wait
        // in the kernel for a write lock over all the share bytes: had only
        // once every other open has gone. Closing the descriptor drops it.
        int w = share == Share::DenyAll ? ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW) : -1;
        if (w >= 0) {
            lock_wait(w, kShareBase, 4, left);
            ::close(w);
        } else {
            sleep_ms(static_cast<uint32_t>(pause < left ? pause : left));
            pause = pause * 2 < 100 ? pause * 2 : 100;
        }
    }
}

namespace {

// A range "to the end of the file" (len 0), or one running into the share
// bytes, stops just below them: a record lock must never look like a share
// mode to the next open.
off_t record_len(off_t offset, off_t len) {
    if (offset >= kShareBase) return -1;
    if (len <= 0 || len > kShareBase - offset) return kShareBase - offset;
    return len;
}

}  // namespace

bool lock_range(int fd, off_t offset, off_t len) {
    len = record_len(offset, len);
    if (len < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    if (try_lock(fd, offset, len)) return true;
    // A descriptor open for reading only cannot hold a write lock; a read
    // lock still keeps every writer's lock out.
    if (errno == EBADF) return try_lock(fd, offset, len, false);
    return false;
}

bool lock_range_wait(int fd, off_t offset, off_t len, uint64_t limit_ms) {
    len = record_len(offset, len);
    if (len < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    if (lock_wait(fd, offset, len, limit_ms)) return true;
    // A descriptor open for reading only cannot hold a write lock.
    return errno == EBADF && lock_wait(fd, offset, len, limit_ms, false);
}

bool range_locked_elsewhere(int fd, off_t offset, off_t len) {
    len = record_len(offset, len);
    return len < 0 || offset < 0 || locked_elsewhere(fd, offset, len);
}

bool unlock_range(int fd, off_t offset, off_t len) {
    len = record_len(offset, len);
    if (len < 0 || offset < 0) {
        errno = EINVAL;
        return false;
    }
    return unlock(fd, offset, len);
}

}  // namespace plat
