/*
 * Takes, tests and drops byte-range locks through fcntl's OFD commands, and bounds the time a
 * caller waits for one. lock_wait picks the way by the clock: on the system clock
 * lock_wait_blocking sleeps inside F_OFD_SETLKW while a Ticker interrupts it, on another clock
 * retry_with_backoff polls try_lock. The errno a failed try leaves decides between waiting on and
 * failing at once, so it must be read before another call can change it. Ticker borrows the
 * SIGALRM handler and the signal mask, and gives both back when the wait ends.
 */
#include "platform/lock.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>

#include "platform/clock.h"

namespace plat {
namespace {

constexpr uint64_t kFirstPauseMs = 1;
constexpr uint64_t kLongestPauseMs = 100;
constexpr uint64_t kTickMs = 250;  // wake-ups of a wait blocked in the kernel

// It has to be a real handler: an ignored SIGALRM would not interrupt the blocked call, and the
// default action would end the process.
void on_tick(int) {}

// Keeps tv_nsec below one second, as timer_settime demands: 1500 ms becomes 1 s and 500000000 ns.
timespec span(uint64_t ms) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000);
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return ts;
}

// SIGALRM from a timer of its own for as long as it lives, delivered to a
// handler that does nothing, so that a blocking call returns EINTR.
class Ticker {
public:
    explicit Ticker(uint64_t first_ms) {
        struct sigaction tick {};
        tick.sa_handler = on_tick;
        sigemptyset(&tick.sa_mask);
        tick.sa_flags = 0;  // no SA_RESTART: the tick must end the lock call
        sigaction(SIGALRM, &tick, &old_action_);
        sigset_t alrm;
        sigemptyset(&alrm);
        sigaddset(&alrm, SIGALRM);
        // A caller may have SIGALRM blocked, and then no tick would get through. The handler is
        // installed before this, because a SIGALRM already pending is delivered as soon as it is
        // unblocked.
        sigprocmask(SIG_UNBLOCK, &alrm, &old_mask_);
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGALRM;
        armed_ = timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
        if (armed_) {
            // The interval comes first, then the first expiry. An expiry of zero would disarm the
            // timer, so 0 becomes 1 ms. The repeat matters too: a tick that lands just before
            // fcntl blocks is lost, and the next one cuts the call short instead.
            itimerspec when{span(kTickMs), span(first_ms ? first_ms : 1)};
            armed_ = timer_settime(timer_, 0, &when, nullptr) == 0;
            if (!armed_) timer_delete(timer_);
        }
    }
    ~Ticker() {
        sigset_t alrm;
        sigemptyset(&alrm);
        sigaddset(&alrm, SIGALRM);
        // Blocked first, so that a late tick stays pending for sigtimedwait to take.
        sigprocmask(SIG_BLOCK, &alrm, nullptr);
        if (armed_) timer_delete(timer_);
        // A tick raised just before the timer went must not reach the
        // handler restored below.
        const timespec none{0, 0};
        while (sigtimedwait(&alrm, nullptr, &none) == SIGALRM) {}
        sigaction(SIGALRM, &old_action_, nullptr);
        sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;
    bool armed() const { return armed_; }
    // Makes the next tick come after ms at the latest (the deadline).
    void within(uint64_t ms) {
        // The periodic tick already comes soon enough.
        if (ms >= kTickMs) return;
        itimerspec when{span(kTickMs), span(ms ? ms : 1)};
        timer_settime(timer_, 0, &when, nullptr);
    }

private:
    struct sigaction old_action_ {};
    sigset_t old_mask_;
    timer_t timer_{};
    bool armed_ = false;
};

// The zeroed struct also gives l_pid 0, which the OFD commands require.
struct flock range(short type, off_t offset, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = len;
    return fl;
}

bool set_lock(int fd, short type, off_t offset, off_t len) {
    struct flock fl = range(type, offset, len);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace

bool try_lock(int fd, off_t offset, off_t len, bool exclusive) {
    return set_lock(fd, exclusive ? F_WRLCK : F_RDLCK, offset, len);
}

bool unlock(int fd, off_t offset, off_t len) { return set_lock(fd, F_UNLCK, offset, len); }

bool locked_elsewhere(int fd, off_t offset, off_t len) {
    // Asks for a write lock because that conflicts with read and write locks alike. The kernel
    // sets l_type to F_UNLCK when nothing stands in the way.
    struct flock fl = range(F_WRLCK, offset, len);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return true;
    return fl.l_type != F_UNLCK;
}

bool retry_with_backoff(uint64_t limit_ms, const std::function<bool()>& attempt, const WaitStep& step) {
    const uint64_t start = mono_ms();
    uint64_t pause = kFirstPauseMs;
    for (;;) {
        if (attempt()) return true;
        const uint64_t waited = mono_ms() - start;
        if (waited >= limit_ms) return false;
        if (step && !step(waited)) return false;
        // The last pause is cut to the time left, so the final try falls on the deadline. With a
        // limit of 10 ms the pauses are 1, 2, 4 and 3, not 8.
        const uint64_t left = limit_ms - waited;
        sleep_ms(static_cast<uint32_t>(pause < left ? pause : left));
        pause = pause * 2 < kLongestPauseMs ? pause * 2 : kLongestPauseMs;
    }
}

bool lock_wait(int fd, off_t offset, off_t len, uint64_t limit_ms, bool exclusive, const WaitStep& step) {
    if (clock_is_system()) return lock_wait_blocking(fd, offset, len, limit_ms, exclusive, step);
    int hard = 0;  // an error no wait can mend (a bad descriptor, say)
    const bool had = retry_with_backoff(
        limit_ms,
        [&] {
            if (try_lock(fd, offset, len, exclusive)) return true;
            if (errno != EAGAIN && errno != EACCES) hard = errno;
            // True here also ends the retries on a hard error; the return below turns that into
            // false.
            return hard != 0;
        },
        step);
    if (hard) errno = hard;
    return had && !hard;
}

bool lock_wait_blocking(int fd, off_t offset, off_t len, uint64_t limit_ms, bool exclusive, const WaitStep& step) {
    // A free lock is had here without touching the timer or the signal state.
    if (try_lock(fd, offset, len, exclusive)) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
    const uint64_t start = real_mono_ms();
    Ticker ticker(limit_ms < kTickMs ? limit_ms : kTickMs);
    if (!ticker.armed())  // no timer to be had: sleep between tries instead
        return retry_with_backoff(
            limit_ms, [&] { return try_lock(fd, offset, len, exclusive); }, step);
    struct flock fl = range(exclusive ? F_WRLCK : F_RDLCK, offset, len);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return true;
        // The tick and any other handled signal that interrupts the call end up as EINTR, and the
        // clock decides what follows.
        if (errno != EINTR) return false;
        const uint64_t waited = real_mono_ms() - start;
        // One last try without waiting, so a lock freed just now is still had and errno tells of
        // the conflict, not of the EINTR.
        if (waited >= limit_ms) return try_lock(fd, offset, len, exclusive);
        if (step && !step(waited)) return false;
        // With a limit of 600 ms, ticks come at about 250 and 500; the timer is then set anew to
        // fire after the remaining 100.
        ticker.within(limit_ms - waited);
    }
}

}  // namespace plat
