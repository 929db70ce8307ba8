#include "ckorval/storelock.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "ckorval/transmit.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/terminal.h"

namespace {

constexpr const char* kLockName = "STORE.LCK";
constexpr uint32_t kRetryMs = 200;
// Packing, the five-second wait before the program, stopping a program that
// overran, and the deletions, around the transmission program's own limit.
constexpr uint32_t kRunMarginMs = 30'000;

int lock_fd = -1;
int depth = 0;

uint64_t real_ms() {
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// One non-blocking try; false on a conflict or any other failure.
bool set_lock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

void sleep_through(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

bool store_lock(uint32_t limit_ms, const char* notice) {
    if (depth > 0) {
        ++depth;
        return true;
    }
    int fd = ::open(plat::dos_path(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const uint64_t end = real_ms() + limit_ms;
    bool told = false;
    bool had = false;
    for (;;) {
        if (set_lock(fd, F_WRLCK)) {
            had = true;
            break;
        }
        if (errno != EAGAIN && errno != EACCES) break;
        const uint64_t now = real_ms();
        if (now >= end) break;
        if (notice && !told) {
            bputs(notice);
            plat::out_flush();
            told = true;
        }
        sleep_through(static_cast<uint32_t>(end - now < kRetryMs ? end - now : kRetryMs));
    }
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
    set_lock(lock_fd, F_UNLCK);
    ::close(lock_fd);
    lock_fd = -1;
}

bool store_locked() { return depth > 0; }

uint32_t store_wait_limit_ms() { return send_limit_seconds() * 1000u + kRunMarginMs; }
