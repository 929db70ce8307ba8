// The store lock: one lock, shared by every door process of the board, that
// serialises each change to the day's files (DAILY.DBF, sequence.num and the
// log record that goes with a stored transaction).
//
// A caller's store (re-read, number, rewrite, log) and the transmission run
// (read, pack, send, delete) each hold it for their whole read-and-rewrite,
// so two nodes finishing at once never rewrite the files from stale copies.
//
// It is an OFD write lock on byte 0 of the file STORE.LCK in the door's
// directory. OFD locks belong to the open file description, not the
// process: closing some other descriptor of the file does not drop it (a
// classic POSIX record lock would be lost), and the kernel drops it when the
// process ends in any way, a SIGKILL included, so a crashed node never
// leaves the store locked.
//
// Nobody waits without a limit: a wait sleeps in the kernel on real time
// (the holder is another process, so the test clock has no say) until its
// limit (platform/lock.h), and a hang-up does not cut it short: the work
// after a hang-up still gets its whole retry time.
//
// Held counts nest inside one process: taking it again while held only
// counts up. A child forked while the lock is held shares it; do not fork
// then. The lock file is never deleted.
#pragma once
#include <cstdint>

#include "doorkit/atext.h"

// What a caller is told when another node holds the lock.
constexpr const char* kStoreWaitNotice =
    "\r\n^Ay^AhPlease wait... another node is using the day's transaction file.\r\n"_a;

// Takes the lock, trying until it is had or limit_ms have passed (0: one
// try, no wait). When the first try finds another process holding it and a
// notice is given, the notice is shown to the caller at once and the wait
// goes on. False, with nothing held, when the lock was not had in time or
// the lock file cannot be opened.
bool store_lock(uint32_t limit_ms = 0, const char* notice = nullptr);

// Gives back one store_lock(); the last one releases the lock.
void store_unlock();

// True while this process holds the lock.
bool store_locked();

// How long a caller's store waits for the lock: the longest a transmission
// run may hold it (its program's time limit, transmit.h) and a margin for
// the packing and the waits around the program.
uint32_t store_wait_limit_ms();

// store_lock() for a scope. Check held() before touching the files.
class StoreLock {
public:
    explicit StoreLock(uint32_t limit_ms = 0, const char* notice = nullptr) : held_(store_lock(limit_ms, notice)) {}
    ~StoreLock() { release(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

    bool held() const { return held_; }
    // Releases early (before a refusal unwinds to the main path).
    void release() {
        if (held_) store_unlock();
        held_ = false;
    }

private:
    bool held_;
};
