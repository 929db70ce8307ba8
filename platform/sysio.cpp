/*
 * Holds the table of file-changing system calls that sys() hands out by reference: a caller may
 * swap an entry, write_all goes through whatever stands there, and reset_sys puts the real calls
 * back.
 */
#include "platform/sysio.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace plat {
namespace {
// open(2) is variadic; the table holds a plain function.
int open_file(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

constexpr SysCalls kReal{::write, ::fsync, ::rename, ::pwrite, ::unlink, ::link, ::ftruncate, open_file};
SysCalls g_sys = kReal;
}  // namespace

SysCalls& sys() { return g_sys; }
void reset_sys() { g_sys = kReal; }

bool write_all(int fd, const void* buf, size_t len) {
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = g_sys.write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // No progress and no errno to go by: trying again could loop for ever.
        if (n == 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace plat
