#include "platform/share.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/sysio.h"

namespace plat {
namespace {

// The lock bytes that stand for the share modes; far above any real data
// and any record lock the door or the host takes.
constexpr off_t kShareBase = static_cast<off_t>(0x7ffffff000000000LL);
constexpr off_t kReadAccess = kShareBase + 0;
constexpr off_t kWriteAccess = kShareBase + 1;
constexpr off_t kDenyRead = kShareBase + 2;
constexpr off_t kDenyWrite = kShareBase + 3;
constexpr int kShareBytes = 4;

// A set of share bytes, bit k for kShareBase + k.
using ByteSet = unsigned;
constexpr ByteSet bit(off_t at) { return 1u << (at - kShareBase); }

// Calls f(offset, len) for each run of adjacent bytes in the set, so that a
// contiguous set costs one lock call instead of one per byte.
template <class F>
bool each_run(ByteSet set, F f) {
    for (int k = 0; k < kShareBytes;) {
        if (!(set & (1u << k))) {
            ++k;
            continue;
        }
        int end = k;
        while (end < kShareBytes && (set & (1u << end))) ++end;
        if (!f(kShareBase + k, static_cast<off_t>(end - k))) return false;
        k = end;
    }
    return true;
}

// True when another open holds any byte of the set. The query is for a
// write lock, which every other description's lock, shared or not, blocks.
bool held_by_other(int fd, ByteSet set) {
    return !each_run(set, [fd](off_t at, off_t len) { return !locked_elsewhere(fd, at, len); });
}
bool take_shared(int fd, ByteSet set) {
    return each_run(set, [fd](off_t at, off_t len) { return try_lock(fd, at, len, false); });
}

// What an open must find free of other opens, and what it takes.
struct ShareBytes {
    ByteSet tested, taken;
};
ShareBytes share_bytes(int oflags, Share share) {
    const int acc = oflags & O_ACCMODE;
    const bool reads = acc == O_RDONLY || acc == O_RDWR;
    const bool writes = acc == O_WRONLY || acc == O_RDWR;
    const bool deny_read = share == Share::DenyAll;
    const bool deny_write = share != Share::DenyNone;
    return {(reads ? bit(kDenyRead) : 0) | (writes ? bit(kDenyWrite) : 0) | (deny_read ? bit(kReadAccess) : 0) |
                (deny_write ? bit(kWriteAccess) : 0),
            (reads ? bit(kReadAccess) : 0) | (writes ? bit(kWriteAccess) : 0) | (deny_read ? bit(kDenyRead) : 0) |
                (deny_write ? bit(kDenyWrite) : 0)};
}

}  // namespace

bool share_acquire(int fd, int oflags, Share share) {
    const auto [tested, taken] = share_bytes(oflags, share);
    // Taken first, tested after: of two opens that are in each other's
    // way, the later to take its bytes finds the other's, so they can
    // never both pass (at worst, racing, both give way and try again).
    // No guard around the two steps is needed, and none can be held up.
    if (take_shared(fd, taken) && !held_by_other(fd, tested)) return true;
    each_run(taken, [fd](off_t at, off_t len) { return unlock(fd, at, len); });
    errno = EACCES;
    return false;
}

int share_open(const std::string& path, int oflags, Share share, mode_t mode, struct stat* opened) {
    if ((oflags & O_ACCMODE) == O_WRONLY) oflags = (oflags & ~O_ACCMODE) | O_RDWR;
    // Truncation must wait until the share test has passed.
    const bool truncate = oflags & O_TRUNC;
    // Opened without waiting, so that a FIFO in the place of a data file
    // cannot hold the program up; a FIFO or a device is refused. (A folder
    // opened for reading stays open: its reads fail, which the callers
    // report as unreadable.)
    int fd = sys().open(path.c_str(), (oflags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK, mode);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
        ::close(fd);
        errno = ENXIO;
        return -1;
    }
    if (!share_acquire(fd, oflags, share)) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    // Back to blocking I/O: F_SETFL changes only the status flags (append,
    // non-blocking and the like), so the flags of the open itself serve.
    if (!(oflags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, oflags & ~O_NONBLOCK);
    if (truncate && sys().ftruncate(fd, 0) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (opened) {
        *opened = st;
        if (truncate) opened->st_size = 0;
    }
    return fd;
}

bool share_wait_free(const std::string& path, int oflags, Share share, uint64_t limit_ms) {
    // The bytes an open tests are held (shared) by the opens in its way; a
    // write lock over them is granted once every such open has gone. The
    // tested bytes always form one run, or two whose gap only deny-all
    // opens hold, which are in the way of every open anyway.
    const ByteSet tested = share_bytes(oflags, share).tested;
    const int first = __builtin_ctz(tested);
    const int last = 31 - __builtin_clz(tested);
    // A description of its own for the wait, open for writing so that it
    // may ask for a write lock; it follows a link only where the open does.
    const int w = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | (oflags & O_NOFOLLOW));
    if (w < 0) return false;
    struct stat st;
    bool freed = false;
    if (::fstat(w, &st) == 0 && S_ISREG(st.st_mode))
        freed = lock_wait(w, kShareBase + first, static_cast<off_t>(last - first + 1), limit_ms);
    ::close(w);  // drops the lock at once
    return freed;
}

int share_retry(const std::string& path, int oflags, Share share, uint64_t limit_ms,
                const std::function<int()>& try_open) {
    const uint64_t start = mono_ms();
    uint64_t pause = 1;
    bool freed = false;  // the last wait ended because the other opens had gone
    for (;;) {
        const int r = try_open();
        if (r >= 0 || errno != EACCES) return r;
        const uint64_t waited = mono_ms() - start;
        if (waited >= limit_ms) {
            errno = EACCES;
            return -1;
        }
        const uint64_t left = limit_ms - waited;
        // Blocked in the kernel until the opens in the way have gone. Right
        // after such a wait the open can still lose the race to another
        // waiter: then a pause, so that two waiters never spin.
        if (!freed) freed = share_wait_free(path, oflags, share, left);
        else freed = false;
        if (!freed) {
            sleep_ms(static_cast<uint32_t>(pause < left ? pause : left));
            pause = pause * 2 < 100 ? pause * 2 : 100;
        }
    }
}

int share_open_wait(const std::string& path, int oflags, Share share, mode_t mode, uint64_t limit_ms) {
    return share_retry(path, oflags, share, limit_ms, [&] { return share_open(path, oflags, share, mode); });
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
