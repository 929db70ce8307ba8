// Internal: the free-space hint of the allocation files (see mbhint.h).
#include "mblib/mbhint.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <vector>

namespace mb {
namespace {

struct Known {
    dev_t dev;
    ino_t ino;
    int wd;  // -1 once the kernel dropped the watch
    uint64_t size;
    uint64_t first_free;
    bool changed;  // the file changed since this process's own last write
    // The descriptor this process still has the file open with since that
    // write, its close not yet seen in the watch queue; -1 once it is.
    int own_fd;
};

constexpr size_t kMaxFiles = 8;  // two maps per base; a few bases

struct State {
    bool on = true;
    int ifd = -1;
    bool forked = false;       // set in a child process by the fork handler
    bool handler = false;      // the fork handler is registered
    bool unavailable = false;  // no watch queue could be had
    std::vector<Known> files;
} g;

void after_fork_in_child() { g.forked = true; }

// Local file systems report every process's writes to a watch; a network
// file system does not report other machines' writes.
bool local_file_system(int fd) {
    struct statfs sf;
    if (::fstatfs(fd, &sf) != 0) return false;
    switch (static_cast<unsigned long>(sf.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
            return true;
        default:
            return false;
    }
}

// The watch queue of this process. A child inherits its parent's queue and
// would take events meant for the parent (and the reverse): it starts its
// own, knowing nothing.
bool ready() {
    if (!g.on) return false;
    if (!g.handler) {
        if (::pthread_atfork(nullptr, nullptr, after_fork_in_child) != 0) return false;
        g.handler = true;
    }
    if (g.forked) {
        if (g.ifd >= 0) ::close(g.ifd);  // this process's copy only
        g.ifd = -1;
        g.forked = false;
        g.unavailable = false;
    }
    if (g.ifd < 0 && !g.unavailable) {
        g.files.clear();
        g.ifd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Out of watch queues (a per-user limit): searches start at the
        // first entry for the rest of this process, as without a hint.
        g.unavailable = g.ifd < 0;
    }
    return g.ifd >= 0;
}

// What an event says of a file this process knows. The process's own
// writes while it holds the file exclusively come first (a modification,
// merged by the kernel however many writes there were), then its own close
// (a close after writing); every event after that is another process's.
void take(Known& f, const struct inotify_event& ev) {
    if (ev.mask & IN_IGNORED) f.wd = -1;
    if (f.own_fd >= 0 && ev.mask == IN_MODIFY) return;
    if (f.own_fd >= 0 && ev.mask == IN_CLOSE_WRITE) {
        f.own_fd = -1;
        return;
    }
    f.changed = true;
}

// Takes every queued event and marks the files it concerns.
void drain() {
    constexpr size_t kRoom = 4096;
    alignas(struct inotify_event) char buf[kRoom];
    for (;;) {
        const ssize_t n = ::read(g.ifd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EAGAIN: nothing queued
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            struct inotify_event ev;
            std::memcpy(&ev, buf + at, sizeof ev);
            for (Known& f : g.files) {
                if (ev.mask & IN_Q_OVERFLOW) f.changed = true;
                else if (f.wd == ev.wd) take(f, ev);
            }
            at += static_cast<ssize_t>(sizeof ev + ev.len);
        }
        // A read returns every event that fits: room left over means the
        // queue is empty now.
        if (static_cast<size_t>(n) + sizeof(struct inotify_event) + NAME_MAX + 1 <= kRoom) return;
    }
}

Known* find(dev_t dev, ino_t ino) {
    for (Known& f : g.files)
        if (f.dev == dev && f.ino == ino) return &f;
    return nullptr;
}

}  // namespace

uint64_t hint_start(int fd, HintKey* key) {
    *key = HintKey{};
    if (!ready()) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    *key = HintKey{true, st.st_dev, st.st_ino, static_cast<uint64_t>(st.st_size)};
    Known* f = find(st.st_dev, st.st_ino);
    if (!f) return 0;
    drain();
    // Still open since this process's write (not closed in between), or
    // closed by another: nothing is known.
    if (f->changed || f->own_fd >= 0 || f->wd < 0 || f->size != key->size) {
        f->changed = true;
        return 0;
    }
    return f->first_free;
}

void hint_remember(const HintKey& key, int fd, uint64_t first_free, uint64_t size) {
    if (!key.ok || !ready()) return;
    Known* f = find(key.dev, key.ino);
    if (!f) {
        if (!local_file_system(fd)) return;
        if (g.files.size() >= kMaxFiles) {
            if (g.files.front().wd >= 0) ::inotify_rm_watch(g.ifd, g.files.front().wd);
            g.files.erase(g.files.begin());
        }
        g.files.push_back(Known{key.dev, key.ino, -1, 0, 0, true, -1});
        f = &g.files.back();
    }
    if (f->wd < 0) {
        // Through the descriptor, so the watch is on the very file written.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        f->wd = ::inotify_add_watch(g.ifd, path,
                                    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
        if (f->wd < 0) return;
    }
    // The events of this process's own writes (if the watch was there for
    // them) and of its close are still to come: the next hint_start takes
    // them as this process's, and anything after them as a change.
    f->changed = false;
    f->own_fd = fd;
    f->size = size;
    f->first_free = first_free;
}

void hint_note_write(int fd) {
    // The kernel merges this write's event with the remembered one's: only
    // the descriptor tells them apart.
    for (Known& f : g.files)
        if (f.own_fd >= 0 && f.own_fd == fd) f.changed = true;
}

void set_alloc_hint(bool on) {
    g.on = on;
    for (Known& f : g.files) f.changed = true;
}

}  // namespace mb
