// The ZIP archives of the transmission run (see archive.h).
//
// libzip builds an archive in memory (from the old archive's bytes, when
// one is kept), and the result replaces the file atomically through the
// platform (a temporary file, fsync, rename, the folder's fsync): a failure
// part way leaves the earlier archive whole, a power loss the old archive
// or the new, the new file is owner-only from its creation, and every byte
// written goes through the system-call table like the door's other files.
#include "ckorval/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/safefile.h"

namespace {

// An archive kept in memory is never larger than this; a bigger file in
// QUV_SENT.ZIP's place is refused rather than read whole.
constexpr off_t kMostArchiveBytes = off_t{256} << 20;

// An archive being built in memory, on a buffer source that libzip writes
// the finished archive back into. The source owns the bytes it starts
// from (it lets them go when the new archive replaces them).
struct Building {
    zip_source_t* src = nullptr;
    zip_t* za = nullptr;
    ~Building() {
        if (za) zip_discard(za);
        if (src) zip_source_free(src);
    }
};

// Opens b.za over a copy of old's bytes, or over nothing with ZIP_TRUNCATE.
bool open_building(Building& b, const std::vector<char>& old, int flags) {
    void* bytes = old.empty() ? nullptr : std::malloc(old.size());
    if (!old.empty() && !bytes) return false;
    if (bytes) std::memcpy(bytes, old.data(), old.size());
    zip_error_t err;
    zip_error_init(&err);
    b.src = zip_source_buffer_create(bytes, old.size(), 1, &err);
    if (!b.src) std::free(bytes);
    if (b.src) {
        b.za = zip_open_from_source(b.src, flags, &err);
        if (b.za) {
            zip_source_keep(b.src);  // the archive is read back from it after closing
        } else {
            zip_source_free(b.src);
            b.src = nullptr;
        }
    }
    zip_error_fini(&err);
    return b.za != nullptr;
}

// Adds src_path as `name` to an open archive. False when libzip refuses.
bool add_member(zip_t* za, const std::string& name, const std::string& src_path, time_t mtime) {
    zip_source_t* src = zip_source_file(za, src_path.c_str(), 0, 0);
    if (!src) return false;
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, 0);
    if (idx < 0) {
        zip_source_free(src);
        return false;
    }
    return zip_file_set_mtime(za, static_cast<zip_uint64_t>(idx), mtime, 0) == 0;
}

// Closes the archive, writing it into its buffer, and puts those bytes at
// path. False, path untouched, when anything failed.
bool finish(Building& b, bool ok, const std::string& path) {
    if (!ok || zip_close(b.za) != 0) return false;
    b.za = nullptr;
    if (zip_source_open(b.src) != 0) return false;
    std::vector<char> bytes;
    char chunk[16384];
    zip_int64_t got;
    while ((got = zip_source_read(b.src, chunk, sizeof chunk)) > 0 &&
           bytes.size() <= static_cast<size_t>(kMostArchiveBytes))
        bytes.insert(bytes.end(), chunk, chunk + got);
    zip_source_close(b.src);
    return got == 0 && plat::write_file_atomic(path, bytes.data(), bytes.size(), 0600);
}

// The bytes of the archive at path: false when there is something else
// there (not a regular file, unreadable, too large); a missing file is none.
bool read_archive(const std::string& path, std::vector<char>* bytes) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    const int fd = plat::open_regular(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool fits = ::fstat(fd, &st) == 0 && st.st_size <= kMostArchiveBytes;
    if (fits) bytes->resize(static_cast<size_t>(st.st_size));
    const bool ok = fits && plat::read_exact(fd, bytes->data(), bytes->size());
    ::close(fd);
    return ok;
}

}  // namespace

bool zip_readable(const std::string& zip_path) {
    int err = 0;
    zip_t* za = zip_open(zip_path.c_str(), ZIP_RDONLY, &err);
    if (!za) return false;
    zip_discard(za);
    return true;
}

std::string zip_alternate_name(const std::string& member, int n) {
    size_t dot = member.find_last_of('.');
    std::string base = dot == std::string::npos ? member : member.substr(0, dot);
    char ext[16];
    std::snprintf(ext, sizeof ext, ".Z%02d", n);
    return base + ext;
}

bool zip_create_single(const std::string& zip_path, const std::string& member, const std::string& src_path,
                       time_t mtime) {
    Building b;
    if (!open_building(b, {}, ZIP_CREATE | ZIP_TRUNCATE)) return false;
    return finish(b, add_member(b.za, member, src_path, mtime), zip_path);
}

bool zip_add_keeping(const std::string& zip_path, const std::string& member, const std::string& src_path, time_t mtime,
                     std::string* stored_as) {
    // An existing file that is not a readable archive makes the open fail,
    // so it is never overwritten. An empty file holds no archive to keep
    // and is started afresh, as a missing one is.
    std::vector<char> old;
    if (!read_archive(zip_path, &old)) return false;
    Building b;
    if (!open_building(b, old, ZIP_CREATE | (old.empty() ? ZIP_TRUNCATE : 0))) return false;
    std::string name = member;
    for (int n = 1; zip_name_locate(b.za, name.c_str(), ZIP_FL_NOCASE) >= 0; ++n) {
        name = zip_alternate_name(member, n);
    }
    if (stored_as) *stored_as = name;
    return finish(b, add_member(b.za, name, src_path, mtime), zip_path);
}
