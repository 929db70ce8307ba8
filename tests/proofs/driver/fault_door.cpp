// The door with a fault planted in its system-call table (write, pwrite,
// fsync, rename), for the crash and
// full-disk proofs, or with a recorder of its file changes, for the
// power-loss proof. CKORVAL_FAULT chooses the fault:
//   count:PATH   the door runs normally; PATH holds the number of calls so far
//   kill:N       the process is killed (SIGKILL) as it makes its Nth call
//   enospc:N     the Nth call and every later write or fsync fail with ENOSPC
//   record:PATH  the door runs normally; PATH receives every change it makes
//                to its files (tests/support/crash_replay.h)
// Anything else, or nothing, runs the door as it is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ckorval/entry.h"
#include "platform/process.h"
#include "platform/sysio.h"
#include "tests/support/crash_replay.h"

namespace {

enum class Fault { None, Count, Kill, NoSpace };
Fault fault = Fault::None;
long target = 0;
long calls = 0;
int count_fd = -1;
plat::SysCalls real;

// Counts one call; true when this call is to fail.
bool hit() {
    ++calls;
    if (fault == Fault::Count && count_fd >= 0) {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%ld\n", calls);
        if (::pwrite(count_fd, text, static_cast<size_t>(n), 0) < 0) return false;
    }
    if (fault == Fault::Kill && calls == target) ::raise(SIGKILL);
    return fault == Fault::NoSpace && calls >= target;
}

ssize_t faulty_write(int fd, const void* buf, size_t len) {
    if (hit()) {
        errno = ENOSPC;
        return -1;
    }
    return real.write(fd, buf, len);
}

ssize_t faulty_pwrite(int fd, const void* buf, size_t len, off_t pos) {
    if (hit()) {
        errno = ENOSPC;
        return -1;
    }
    return real.pwrite(fd, buf, len, pos);
}

int faulty_fsync(int fd) {
    if (hit()) {
        errno = ENOSPC;
        return -1;
    }
    return real.fsync(fd);
}

int faulty_rename(const char* from, const char* to) {
    if (hit() && fault == Fault::NoSpace) {
        errno = ENOSPC;
        return -1;
    }
    return real.rename(from, to);
}

void plant_fault() {
    const char* spec = std::getenv("CKORVAL_FAULT");
    if (!spec) return;
    if (std::strncmp(spec, "count:", 6) == 0) {
        fault = Fault::Count;
        count_fd = ::open(spec + 6, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else if (std::strncmp(spec, "kill:", 5) == 0) {
        fault = Fault::Kill;
        target = std::atol(spec + 5);
    } else if (std::strncmp(spec, "record:", 7) == 0) {
        if (!crash::start_recording(spec + 7)) std::abort();
        return;
    } else if (std::strncmp(spec, "enospc:", 7) == 0) {
        fault = Fault::NoSpace;
        target = std::atol(spec + 7);
    } else {
        return;
    }
    plat::SysCalls& table = plat::sys();
    real = table;
    table.write = faulty_write;
    table.fsync = faulty_fsync;
    table.rename = faulty_rename;
    table.pwrite = faulty_pwrite;
}

}  // namespace

int main(int argc, char** argv) {
    plant_fault();
    plat::exit_program(ckorval_main(argc, argv));
}
