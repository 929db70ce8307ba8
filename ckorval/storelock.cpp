#include "ckorval/storelock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/dospath.h"

namespace {

constexpr const char* kLockName = "STORE.LCK";

int lock_fd = -1;
int depth = 0;

bool set_lock(int fd, short type, int cmd) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, cmd, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool store_lock() {
    if (depth > 0) {
        ++depth;
        return true;
    }
    int fd = ::open(plat::dos_path(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (!set_lock(fd, F_WRLCK, F_OFD_SETLKW)) {
        ::close(fd);
        return false;
    }
    lock_fd = fd;
    depth = 1;
    return true;
}

void store_unlock() {
    if (depth == 0 || --depth > 0) return;
    set_lock(lock_fd, F_UNLCK, F_OFD_SETLK);
    ::close(lock_fd);
    lock_fd = -1;
}

bool store_locked() { return depth > 0; }
