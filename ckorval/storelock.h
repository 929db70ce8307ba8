// The store lock: one lock, shared by every door process of the board, that
// serialises each change to the day's files (DAILY.DBF and sequence.num).
//
// A caller's store (re-read, number, rewrite) and the transmission run
// (read, pack, send, delete) each hold it for their whole read-and-rewrite,
// so two nodes finishing at once never rewrite the files from stale copies.
//
// It is an OFD write lock on byte 0 of the file STORE.LCK in the door's
// directory. OFD locks belong to the open file description, not the
// process: closing some other descriptor of the file does not drop it (a
// classic POSIX record lock would be lost), and the kernel drops it when the
// process ends in any way, a SIGKILL included, so a crashed node never
// leaves the store locked. The wait sleeps in the kernel, on real time, and
// has a time limit (platform/lock.h).
//
// Held counts nest inside one process: taking it again while held only
// counts up. A child forked while the lock is held shares it; do not fork
// then. The lock file is never deleted.
#pragma once
#include <cstdint>

#include "platform/lock.h"

// The longest wait for the lock by default: a transmission run holds it
// while the transmission program runs (at most 15 minutes), plus a margin.
constexpr uint64_t kStoreLockWaitMs = 16 * 60 * 1000;

// Takes the lock, sleeping until no other process holds it or limit_ms have
// passed; still_waiting (if given) is called between tries with the time
// waited so far, and may give up. False (with nothing held) when the lock
// file cannot be opened or the lock was not had in time.
bool store_lock(uint64_t limit_ms = kStoreLockWaitMs, const plat::WaitStep& still_waiting = {});

// Gives back one store_lock(); the last one releases the lock.
void store_unlock();

// True while this process holds the lock.
bool store_locked();

// store_lock() for a scope. Check held() before touching the files.
class StoreLock {
public:
    StoreLock() : held_(store_lock()) {}
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return held_; }
    // Releases early (before the program ends through the exit path).
    void release() {
        if (held_) store_unlock();
        held_ = false;
    }

private:
    bool held_;
};
