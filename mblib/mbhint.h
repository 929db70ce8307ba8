// Internal: what this process knows of an allocation file between two of
// its own allocations, so that a reuse-mode search need not read the whole
// map on every post.
//
// After an allocation the process knows that every entry before some entry
// h is in use (h is the first free entry its search met, or the end of the
// run it just took). As long as nobody else has changed the file since, a
// first-fit search may start at h and finds exactly the run a search from
// entry 0 finds. "Nobody else changed it" is known from the kernel: the
// file is watched with inotify, and any write, truncation, replacement or
// removal by any process shows up as an event. The process's own write and
// close come first in the queue, and are looked at once, when the file is
// next opened to allocate; any other event drops the hint. The hint is kept
// only on local file systems (a network file system does not report other
// machines' writes), and is dropped at any change of the file's identity
// or size, and in a child process.
#pragma once
#include <cstdint>

#include <sys/types.h>

namespace mb {

// The identity and size of an open allocation file, as hint_start saw it.
struct HintKey {
    bool ok = false;
    dev_t dev = 0;
    ino_t ino = 0;
    uint64_t size = 0;
};

// The entry from which the search of the open allocation file fd may
// start: 0 when nothing (still) is known. Fills key for hint_remember.
uint64_t hint_start(int fd, HintKey* key);

// Records, right after this process wrote the allocation file fd (still
// open exclusively, so no one else wrote it since hint_start, and closed
// before the next hint_start), that every entry before first_free is in
// use and that the file is now size bytes.
void hint_remember(const HintKey& key, int fd, uint64_t first_free, uint64_t size);

// Notes a write of the allocation file fd that no hint_remember follows
// (space freed or references changed): what was remembered no longer holds.
void hint_note_write(int fd);

// Turns the hint on or off for the whole process (tests compare both).
void set_alloc_hint(bool on);

}  // namespace mb
