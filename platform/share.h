// Share modes and byte-range locks between processes.
//
// DOS opened a file with a share mode (deny none, deny write, deny all) that
// the system enforced against every other open, in this process or another.
// Linux has nothing of the kind, so the modes are emulated with open file
// description (OFD) locks on four bytes far beyond any real file size:
//
//   kReadAccess   held (shared) by every open that reads
//   kWriteAccess  held (shared) by every open that writes
//   kDenyRead     held (shared) by every open that denies reading to others
//   kDenyWrite    held (shared) by every open that denies writing to others
//
// An open first takes its shared locks, then tests (F_OFD_GETLK) that
// nobody denies what it wants and that nobody has what it denies; on a
// conflict it lets its locks go again. Taking before testing makes two
// conflicting opens exclude each other without any guard around the two
// steps. The locks are OFD locks (platform/lock.h).
//
// Byte-range locks (node records, the message base header) are OFD write
// locks, taken without waiting or with a time-limited wait.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

enum class Share { DenyNone, DenyWrite, DenyAll };

// Opens a Linux path with open(2) flags under a share mode. Returns a file
// descriptor, or -1 with errno set: EACCES when another open conflicts. A
// write-only request is opened read-write (the lock bytes need it). The
// open never blocks; a FIFO or a device is refused (ENXIO), and a folder
// can only be opened for reading, where every read fails. O_NOFOLLOW in
// oflags refuses a symbolic link (ELOOP). When opened is given, it
// receives the file's status as the open found it (saves the caller an
// fstat).
int share_open(const std::string& path, int oflags, Share share, mode_t mode = 0600, struct stat* opened = nullptr);

// The share mode alone, for a descriptor opened (read-write when oflags
// asks for writing) by other means: true when fd now holds it; false with
// EACCES, holding nothing, when another open is in the way.
bool share_acquire(int fd, int oflags, Share share);

// Waits, blocked in the kernel, until no other open stands in the way of
// an open of path with these flags and share mode, or limit_ms have
// passed. True when the way was seen free (another open may still come
// first); false at the limit, or at once when the wait cannot be had (the
// file cannot be opened for writing, or is not a regular file).
bool share_wait_free(const std::string& path, int oflags, Share share, uint64_t limit_ms);

// Runs try_open (an open of path with these flags and share mode, giving
// a result >= 0 or -1 with errno) until it succeeds or fails other than
// with EACCES, or limit_ms have passed (the first try always made),
// waiting in between with share_wait_free (or, where it cannot serve,
// sleeping with a back-off). -1 with EACCES when still denied at the end.
int share_retry(const std::string& path, int oflags, Share share, uint64_t limit_ms,
                const std::function<int()>& try_open);

// share_open, tried again with share_retry.
int share_open_wait(const std::string& path, int oflags, Share share, mode_t mode, uint64_t limit_ms);

// Locks [offset, offset+len) exclusively without waiting; false on conflict.
// len 0 locks to the end of the file (the share-mode bytes excepted).
bool lock_range(int fd, off_t offset, off_t len);
bool unlock_range(int fd, off_t offset, off_t len);

// lock_range, waiting up to limit_ms for another open to let go of the
// range (platform/lock.h: blocked in the kernel, with a deadline).
bool lock_range_wait(int fd, off_t offset, off_t len, uint64_t limit_ms);

// True when another open holds a lock overlapping the record range (len 0:
// anywhere in the file's data, the share-mode bytes excepted).
bool range_locked_elsewhere(int fd, off_t offset, off_t len);

}  // namespace plat
