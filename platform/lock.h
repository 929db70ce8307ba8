// Open file description (OFD) locks, the one lock primitive of the door:
// the share modes, the byte-range locks of node records and the message
// base, and the store lock are all built on it.
//
// Pitfalls of POSIX locks and the rules that avoid them:
// - Classic record locks (F_SETLK) belong to the process and are all dropped
//   when the process closes *any* descriptor of the file. OFD locks
//   (F_OFD_SETLK) belong to one open file description: closing another
//   descriptor drops nothing, and two opens inside one process conflict as
//   two processes do. Only OFD locks are used.
// - The kernel drops OFD locks when the last descriptor of the description
//   closes, a SIGKILL included, so a crashed node never leaves a lock held.
// - A blocking lock call (F_OFD_SETLKW) has no time limit of its own. A lock
//   wait here blocks in the kernel with a timer that cuts the call short
//   four times a second to look at the deadline. Waits that cannot block
//   (a share-mode open) try and sleep between tries, backing off from 1 ms
//   to 100 ms: about ten wake-ups a second. Both end at their deadline.
// - A descriptor open for reading only cannot take a write lock (EBADF).
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <functional>

namespace plat {

// Takes a lock on [offset, offset + len) without waiting (len 0: to the end
// of any file). Exclusive is a write lock, else a read lock. False on a
// conflict (errno EAGAIN) or an error.
bool try_lock(int fd, off_t offset, off_t len, bool exclusive = true);
bool unlock(int fd, off_t offset, off_t len);

// True when another open file description holds a lock that overlaps the
// range (or the test itself fails, which is taken as held).
bool locked_elsewhere(int fd, off_t offset, off_t len);

// Called after each failed try with the milliseconds waited so far; false
// gives the wait up at once. Lets a caller tell a waiting user why.
using WaitStep = std::function<bool(uint64_t waited_ms)>;

// Runs attempt() until it returns true or limit_ms have passed since the
// first try, sleeping between tries with a back-off from 1 ms to 100 ms (on
// the program's clock, so a test clock moves on instead). The first try is
// always made, and one more at the deadline. True when a try succeeded.
bool retry_with_backoff(uint64_t limit_ms, const std::function<bool()>& attempt, const WaitStep& step = {});

// Takes the lock, waiting until limit_ms have passed: blocked in the kernel
// (lock_wait_blocking) on the system clock; under a test's clock, tried
// with the back-off above so that the test clock moves on. False when not
// had in time, or at once on an error no wait mends (errno then says it).
bool lock_wait(int fd, off_t offset, off_t len, uint64_t limit_ms, bool exclusive = true, const WaitStep& step = {});

// Waits for the lock blocked in the kernel, for long waits on real time
// (another program holding the lock for minutes): four wake-ups a second,
// each calling step, until the lock is had or limit_ms of real time have
// passed. Signals (a hang-up among them) do not end the wait. Uses SIGALRM
// for the duration of the wait, and restores its handler afterwards.
bool lock_wait_blocking(int fd, off_t offset, off_t len, uint64_t limit_ms, bool exclusive = true,
                        const WaitStep& step = {});

}  // namespace plat
