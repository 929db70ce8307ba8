// The system calls that change files go through this table, so tests can
// make the Nth write, pwrite, fsync, rename, unlink, link or ftruncate fail
// (or stop the process there), or record every change a run makes to its
// files: opens that may create or truncate a file go through `open`, and
// the fsync of a folder (what makes a creation, rename or removal in it
// last) through `fsync` like that of a file.
#pragma once
#include <sys/types.h>
#include <cstddef>

namespace plat {

struct SysCalls {
    ssize_t (*write)(int fd, const void* buf, size_t len);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    ssize_t (*pwrite)(int fd, const void* buf, size_t len, off_t pos);
    int (*unlink)(const char* path);
    int (*link)(const char* from, const char* to);
    int (*ftruncate)(int fd, off_t size);
    int (*open)(const char* path, int flags, mode_t mode);
};

SysCalls& sys();
void reset_sys();

// Writes all of buf, retrying short writes and EINTR. False on failure.
bool write_all(int fd, const void* buf, size_t len);

}  // namespace plat
