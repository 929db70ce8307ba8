#include "platform/sysio.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace plat {
namespace {
SysCalls g_sys{::write, ::fsync, ::rename, ::pwrite, ::unlink, ::link, ::ftruncate};
}

SysCalls& sys() { return g_sys; }
void reset_sys() { g_sys = SysCalls{::write, ::fsync, ::rename, ::pwrite, ::unlink, ::link, ::ftruncate}; }

bool write_all(int fd, const void* buf, size_t len) {
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        ssize_t n = g_sys.write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace plat
