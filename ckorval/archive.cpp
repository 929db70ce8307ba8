// The ZIP archives of the transmission run (see archive.h).
//
// libzip writes an archive to a temporary file beside it and renames that
// over the old one when the archive is closed, so a failure part way leaves
// the earlier archive whole. Its temporary file takes the mode of the old
// archive, or of the umask for a new one; the umask is narrowed to 077 while
// an archive is written (the program has one thread), and the result is
// set to 0600 afterwards, since the archives carry the day's transactions.
#include "ckorval/archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>

#include "platform/safefile.h"

namespace {

// Narrows the umask for the lifetime of the guard.
class PrivateUmask {
public:
    PrivateUmask() : old_(::umask(077)) {}
    ~PrivateUmask() { ::umask(old_); }
    PrivateUmask(const PrivateUmask&) = delete;
    PrivateUmask& operator=(const PrivateUmask&) = delete;

private:
    mode_t old_;
};

// Makes a freshly written archive private and durable: mode 0600, its data
// and the rename that put it in place flushed to the disk.
void settle(const std::string& path) {
    ::chmod(path.c_str(), 0600);
    plat::sync_file_and_dir(path);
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

// Closes the archive, writing it out; discards it when anything failed.
bool finish(zip_t* za, bool ok, const std::string& path) {
    if (!ok) {
        zip_discard(za);
        return false;
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        return false;
    }
    settle(path);
    return true;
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

bool zip_create_single(const std::string& zip_path, const std::string& member,
                       const std::string& src_path, time_t mtime) {
    PrivateUmask guard;
    int err = 0;
    zip_t* za = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    return finish(za, add_member(za, member, src_path, mtime), zip_path);
}

bool zip_add_keeping(const std::string& zip_path, const std::string& member,
                     const std::string& src_path, time_t mtime, std::string* stored_as) {
    PrivateUmask guard;
    int err = 0;
    // Without ZIP_TRUNCATE an existing file that is not a readable archive
    // makes the open fail, so it is never overwritten. An empty file holds
    // no archive to keep and is started afresh, as a missing one is.
    struct stat st;
    const bool empty = ::stat(zip_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    zip_t* za = zip_open(zip_path.c_str(), ZIP_CREATE | (empty ? ZIP_TRUNCATE : 0), &err);
    if (!za) return false;
    std::string name = member;
    for (int n = 1; zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE) >= 0; ++n) {
        name = zip_alternate_name(member, n);
    }
    if (stored_as) *stored_as = name;
    return finish(za, add_member(za, name, src_path, mtime), zip_path);
}
