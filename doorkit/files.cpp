// Shared file access and file helpers.
#include "doorkit/files.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/share.h"

namespace {

constexpr int kTries = 51;            // about two seconds in all
constexpr int kTriesAtOnce = 11;      // before the waits begin
constexpr int kCollisionReport = 26;  // failed tries from which a success is reported

int open_flags(uint16_t access) {
    int flags = O_RDONLY;
    if (access & O_KIT_RDWR) flags = O_RDWR;
    else if (access & O_KIT_WRITE) flags = O_WRONLY;
    if (access & O_KIT_CREAT) flags |= O_CREAT;
    if (access & O_KIT_TRUNC) flags |= O_TRUNC;
    if (access & O_KIT_EXCL) flags |= O_EXCL;
    if (access & O_KIT_APPEND) flags |= O_APPEND;
    if (access & O_KIT_NOLINK) flags |= O_NOFOLLOW;
    return flags;
}

plat::Share share_for(uint16_t access) {
    if (access & O_KIT_DENYNONE) return plat::Share::DenyNone;
    if ((access & ~O_KIT_NOLINK) == O_KIT_READ) return plat::Share::DenyWrite;
    return plat::Share::DenyAll;
}

// The later tries of nopen each follow an mswait(50), which ends at the
// next clock tick. On the real clock the wait for them blocks in the
// kernel instead, until the opens in the way have gone or the last try is
// due, and the tries whose tick passed meanwhile count as failed: the
// count, the messages and the whole time stay those of the tick-by-tick
// tries, without a wake-up for each. Right after the way was seen free a
// failed try (another node came first) waits one tick, so that nothing
// spins.
class LaterTries {
public:
    LaterTries(const std::string& path, int flags, plat::Share share)
        : path_(path), flags_(flags), share_(share), blocking_(plat::clock_is_system()) {}

    // Waits before try number attempt (from kTriesAtOnce on) and returns
    // the number of the try due once the wait is over.
    int wait(int attempt) {
        if (!blocking_ || freed_) {
            freed_ = false;
            mswait(50);
            return attempt;
        }
        const uint64_t now = plat::mono_ms();
        if (!started_) {
            first_tick_ = now / kTickMs;
            started_ = true;
        }
        const uint64_t last_due = (first_tick_ + (kTries - kTriesAtOnce)) * kTickMs;
        freed_ = plat::share_wait_free(path_, flags_, share_, last_due > now ? last_due - now : 0);
        if (!freed_ && plat::mono_ms() < last_due) {
            // No wait to be had here: tick by tick.
            blocking_ = false;
            mswait(50);
            return attempt;
        }
        const uint64_t ticks = plat::mono_ms() / kTickMs - first_tick_;
        const uint64_t due = kTriesAtOnce - 1 + ticks;
        if (due >= static_cast<uint64_t>(kTries)) return kTries - 1;
        return due > static_cast<uint64_t>(attempt) ? static_cast<int>(due) : attempt;
    }

private:
    const std::string& path_;
    int flags_;
    plat::Share share_;
    bool blocking_;
    bool freed_ = false;
    bool started_ = false;
    uint64_t first_tick_ = 0;
};

bool has_wildcard(const char* p) { return std::strpbrk(p, "*?") != nullptr; }

// A DOS pattern match: as in find-first, "NAME.*" (and so "*.*") also
// matches a name without an extension.
bool matches(const std::string& pattern, const char* name) {
    if (plat::dos_match(pattern, name)) return true;
    const size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 && !std::strchr(name, '.') &&
           plat::dos_match(std::string_view(pattern).substr(0, n - 2), name);
}

// Finds the first regular, not hidden file matching a DOS name or pattern.
bool find_first(const char* path, struct stat* st) {
    if (!has_wildcard(path)) {
        const std::string_view p(path);
        const size_t name = p.find_last_of("\\/") + 1;        // npos + 1 == 0
        if (name < p.size() && p[name] == '.') return false;  // hidden
        return plat::dos_stat(path, st) && S_ISREG(st->st_mode);
    }
    std::string pattern;
    std::string dir = plat::dos_dir_of_pattern(path, &pattern);
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.empty() ? "." : dir.c_str()), ::closedir);
    if (!d) return false;
    while (dirent* e = ::readdir(d.get())) {
        if (e->d_name[0] == '.' || !matches(pattern, e->d_name)) continue;
        std::string full = dir + e->d_name;
        if (::stat(full.c_str(), st) == 0 && S_ISREG(st->st_mode)) return true;
    }
    return false;
}

}  // namespace

int nopen(const char* path, uint16_t access) {
    const std::string real = access & O_KIT_CREAT ? plat::dos_new_path(path) : plat::dos_path(path);
    const int flags = open_flags(access);
    const plat::Share share = share_for(access);
    LaterTries later(real, flags, share);
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt >= kTriesAtOnce) attempt = later.wait(attempt);
        int fd = plat::share_open(real, flags, share);
        if (fd >= 0) {
            // Every try before this one failed.
            if (attempt >= kCollisionReport) bprintf("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", path, attempt);
            return fd;
        }
        if (errno != EACCES) return -1;
    }
    bputs("\a\r\nNOPEN: ACCESS DENIED\r\n\a");
    return -1;
}

bool fexist(const char* path) {
    struct stat st;
    return find_first(path, &st);
}

long flength(const char* path) {
    struct stat st;
    if (!find_first(path, &st)) return -1;
    return static_cast<long>(st.st_size);
}
