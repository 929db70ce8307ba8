#include "ckorval/storelock.h"

#include <fcntl.h>
#include <unistd.h>

#include "ckorval/transmit.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/lock.h"
#include "platform/sysio.h"
#include "platform/terminal.h"

namespace {

constexpr const char* kLockName = "STORE.LCK";
// Packing, stopping a program that overran with what it started, and the
// deletions, around the transmission program's own limit.
constexpr uint32_t kRunMarginMs = 30'000;

int lock_fd = -1;
int depth = 0;

}  // namespace

bool store_lock(uint32_t limit_ms, const char* notice) {
    if (depth > 0) {
        ++depth;
        return true;
    }
    // A link planted at the lock file's name is never followed.
    int fd = plat::sys().open(plat::dos_path(kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The caller is told at the first try that finds the lock held, and the
    // wait goes on, asleep in the kernel, to its limit.
    bool told = false;
    const plat::WaitStep tell = [&](uint64_t) {
        if (notice && !told) {
            bputs(notice);
            plat::out_flush();
            told = true;
        }
        return true;
    };
    const bool had = limit_ms == 0 ? plat::try_lock(fd, 0, 1)
                                   : plat::lock_wait_blocking(fd, 0, 1, limit_ms, true, tell);
    if (!had) {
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

uint32_t store_wait_limit_ms() { return send_limit_seconds() * 1000u + kRunMarginMs; }
