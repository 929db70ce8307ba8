#include "platform/lock.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/clock.h"

namespace plat {
namespace {

constexpr uint64_t kFirstPauseMs = 1;
constexpr uint64_t kLongestPauseMs = 50;

bool set_lock(int fd, short type, off_t offset, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = len;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool try_lock(int fd, off_t offset, off_t len, bool exclusive) {
    return set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, offset, len);
}

bool unlock(int fd, off_t offset, off_t len) { return set_lock(fd, F_UNLCK, offset, len); }

bool locked_elsewhere(int fd, off_t offset, off_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

bool retry_with_backoff(uint64_t limit_ms, const std::function<bool()>& attempt, const WaitStep& step) {
    const uint64_t start = mono_ms();
    uint64_t pause = kFirstPauseMs;
    for (;;) {
        if (attempt()) return true;
        const uint64_t waited = mono_ms() - start;
        if (waited >= limit_ms) return false;
        if (step && !step(waited)) return false;
        const uint64_t left = limit_ms - waited;
        sleep_ms(static_cast<uint32_t>(pause < left ? pause : left));
        pause = pause * 2 < kLongestPauseMs ? pause * 2 : kLongestPauseMs;
    }
}

bool lock_wait(int fd, off_t offset, off_t len, uint64_t limit_ms, bool exclusive, const WaitStep& step) {
    return retry_with_backoff(limit_ms, [&] { return try_lock(fd, offset, len, exclusive); }, step);
}

}  // namespace plat
