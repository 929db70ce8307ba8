#include "ckorval/storelock.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/dospath.h"
#include "platform/lock.h"

namespace {

constexpr const char* kLockName = "STORE.LCK";

int lock_fd = -1;
int depth = 0;

}  // namespace

bool store_lock(uint64_t limit_ms, const plat::WaitStep& still_waiting) {
    if (depth > 0) {
        ++depth;
        return true;
    }
    // A link planted at the lock file's name is never followed.
    int fd = ::open(plat::dos_path(kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!plat::lock_wait_blocking(fd, 0, 1, limit_ms, true, still_waiting)) {
        ::close(fd);
        return false;
    }
    lock_fd = fd;
    depth = 1;
    return true;
}

void store_unlock() {
    if (depth == 0 || --depth > 0) return;
    plat::unlock(lock_fd, 0, 1);
    ::close(lock_fd);
    lock_fd = -1;
}

bool store_locked() { return depth > 0; }
