// Internal file helpers of the message base library.
#include "mblib/mbio.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mblib/mbvars.h"
#include "platform/lock.h"
#include "platform/dospath.h"
#include "platform/sysio.h"

namespace mb {

namespace {

// mb_file + ext as spelled, with DOS separators made Linux ones: the path
// that dos_new_path returns whenever the file exists as spelled.
std::string spelled_path(const char* ext) {
    std::string name(mb_file, strnlen(mb_file, sizeof mb_file));
    name += ext;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// Opens a base file under a share mode through open_at(path, create), which
// gives a stream or null with errno. A file that exists as spelled, or in
// the folder found for the same spelling before (a door configured with
// "..\\DATA\\MAIL" on a host whose folder is "data"), is opened at once: an
// open, where a look-up of each component without regard to case reads
// whole directories. Only when that fails for want of the file is the name
// looked up, and the file created where it is missing.
template <class OpenAt>
FILE* open_base_file(const char* ext, OpenAt open_at) {
    const std::string spelled = spelled_path(ext);
    std::string known;
    FILE* fp = open_at(plat::dos_known_path(spelled, &known) ? known : spelled, false);
    if (fp || (errno != ENOENT && errno != ENOTDIR)) return fp;
    return open_at(base_path(ext), true);
}

// One try at opening a base file at path under the share mode, as a binary
// update stream (stdio's buffering; the caller sets its own); null with
// errno (EACCES when another open is in the way). An existing file is
// looked at first, so that only a regular file is opened (opening a device
// could wait, or do something), and then opened by stdio itself (blocking,
// which a regular file never is): no descriptor flags to change and no
// stream to make afterwards.
// A missing file is created through share_open, which opens it without
// waiting, and made a stream. size receives the file's length.
FILE* try_open_base_file(const std::string& path, bool create, plat::Share share, int64_t* size) {
    struct stat st;
    FILE* fp = nullptr;
    if (!create) {
        if (::stat(path.c_str(), &st) != 0) return nullptr;
        if (!S_ISREG(st.st_mode)) {
            errno = ENXIO;
            return nullptr;
        }
        fp = std::fopen(path.c_str(), "r+e");
        if (!fp) return nullptr;
        if (!plat::share_acquire(fileno(fp), O_RDWR, share)) {
            std::fclose(fp);
            errno = EACCES;
            return nullptr;
        }
    } else {
        const int fd = plat::share_open(path, O_RDWR | O_CREAT, share, 0600, &st);
        if (fd < 0) return nullptr;
        fp = ::fdopen(fd, "r+b");  // fdopen never truncates
        if (!fp) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return nullptr;
        }
    }
    *size = st.st_size;
    return fp;
}

}  // namespace

std::string base_path(const char* ext) {
    std::string name(mb_file, strnlen(mb_file, sizeof mb_file));
    name += ext;
    // Files of a new base take the case of the files beside them.
    return plat::dos_new_path(name);
}

OpenResult open_stream(const char* ext, plat::Share share, FILE** out, int64_t* size, bool buffered,
                       uint64_t limit_ms) {
    int64_t length = 0;
    *out = open_base_file(ext, [&](const std::string& path, bool create) {
        FILE* fp = nullptr;
        // An open in the way (another program holding the file deny-write)
        // is waited out, asleep, as the allocation files' holders are.
        plat::share_retry(path, O_RDWR, share, limit_ms, [&] {
            fp = try_open_base_file(path, create, share, &length);
            return fp ? 0 : -1;
        });
        if (fp && !buffered) std::setvbuf(fp, nullptr, _IONBF, 0);
        return fp;
    });
    if (!*out) return errno == EACCES ? OpenResult::Denied : OpenResult::Failed;
    if (size) *size = length;
    return OpenResult::Ok;
}

int open_exclusive(const char* ext, int16_t retry, FILE** out) {
    // The wait for the other opener sleeps in the kernel until it closes
    // the file or the retry seconds are over. Each try opens the file
    // afresh, so that a file replaced meanwhile is the one had. The library
    // reads and writes the maps at explicit positions: no buffer.
    const uint64_t limit_ms = retry > 0 ? static_cast<uint64_t>(retry) * 1000u : 0u;
    switch (open_stream(ext, plat::Share::DenyAll, out, nullptr, false, limit_ms)) {
        case OpenResult::Ok:
            return 0;
        case OpenResult::Denied:
            return -2;
        default:
            return -1;
    }
}

int64_t file_length(FILE* fp) {
    if (!fp || std::fflush(fp) != 0) return -1;
    struct stat st;
    if (::fstat(fileno(fp), &st) != 0) return -1;
    return st.st_size;
}

bool read_at(FILE* fp, uint64_t pos, void* buf, size_t n) { return read_fresh(fp, pos, buf, n); }

bool pread_all(int fd, void* buf, size_t n, uint64_t pos) {
    size_t got = 0;
    while (got < n) {
        if (pos + got > INT64_MAX) return false;
        ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool pwrite_all(int fd, const void* buf, size_t n, uint64_t pos, size_t* written) {
    size_t put = 0;
    bool ok = true;
    while (ok && put < n) {
        if (pos + put > INT64_MAX) {
            ok = false;
            break;
        }
        ssize_t r = plat::sys().pwrite(fd, static_cast<const char*>(buf) + put, n - put, static_cast<off_t>(pos + put));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) ok = false;
        else put += static_cast<size_t>(r);
    }
    if (written) *written = put;
    return ok;
}

int64_t pread_some(int fd, void* buf, size_t n, uint64_t pos) {
    size_t got = 0;
    while (got < n) {
        if (pos + got > INT64_MAX) return -1;
        ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(pos + got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return static_cast<int64_t>(got);
}

bool read_fresh(FILE* fp, uint64_t pos, void* buf, size_t n) {
    if (!fp) return false;
    std::clearerr(fp);
    return std::fflush(fp) == 0 && pread_all(fileno(fp), buf, n, pos);
}

bool write_at(FILE* fp, uint64_t pos, const void* buf, size_t n) {
    if (!fp) return false;
    std::clearerr(fp);
    return std::fflush(fp) == 0 && pwrite_all(fileno(fp), buf, n, pos);
}

bool sync_stream(FILE* fp) { return !fp || plat::sys().fsync(fileno(fp)) == 0; }

bool retry_until(int16_t retry, const std::function<bool()>& attempt) {
    return plat::retry_with_backoff(retry > 0 ? static_cast<uint64_t>(retry) * 1000u : 0u, attempt);
}

}  // namespace mb
