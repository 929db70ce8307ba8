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
#include "platform/dospath.h"
#include "platform/share.h"

namespace {

constexpr int kTries = 51;           // about two seconds in all
constexpr int kTriesAtOnce = 11;     // before the waits begin
constexpr int kCollisionReport = 26; // failed tries from which a success is reported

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
        std::string p = plat::dos_path(path);
        const size_t slash = p.rfind('/');
        if (p[slash == std::string::npos ? 0 : slash + 1] == '.') return false;  // hidden
        return ::stat(p.c_str(), st) == 0 && S_ISREG(st->st_mode);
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
    int failed = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt >= kTriesAtOnce) mswait(50);
        // The open guard is tried once: these tries are the wait.
        int fd = plat::share_open(real, flags, share, 0600, 0);
        if (fd >= 0) {
            if (failed >= kCollisionReport)
                bprintf("\r\nNOPEN COLLISION - File: %s Count: %d\r\n", path, failed);
            return fd;
        }
        if (errno != EACCES) return -1;
        ++failed;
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
