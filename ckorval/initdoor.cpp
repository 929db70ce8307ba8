/*
 * Fills the door's directory with the default display files. init_door finds the source directory,
 * creates the target if it is absent, then copies each listed name that is not there yet. What is
 * already there is kept, so a second run fills only the gaps. A failed copy does not stop the
 * rest, but it makes the result 1.
 */
#include "ckorval/initdoor.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dospath.h"
#include "platform/safefile.h"

// The closing nullptr ends init_door's loop, so new names go before it.
const char* const kDisplayFiles[] = {
    "aborted.msg", "accountq.msg", "close.msg",    "erraccnt.msg", "erraddrs.msg", "erramnt.msg",  "errauth.msg",
    "errcity.msg", "errcknum.msg", "errdlnum.msg", "errname.msg",  "errphone.msg", "errroute.msg", "errssn.msg",
    "errzip.msg",  "inacount.msg", "inaddres.msg", "inamnt.msg",   "inauth.msg",   "incity.msg",   "incknum.msg",
    "incomp.msg",  "indlnum.msg",  "inisok.msg",   "inisokc.msg",  "inname.msg",   "inname2.msg",  "inphone.msg",
    "inroute.msg", "inssn.msg",    "instatec.msg", "inverfy.msg",  "inzipc.msg",   "ktrinfo.msg",  "newchk.msg",
    "noinfo.msg",  "states.msg",   "verify.msg",   "welcome.msg",  "wichtype.msg", nullptr,
};

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies from to a new file to (never over an existing one: O_EXCL),
// readable by all, as the defaults themselves are: display files hold no
// secret, and the door's user must read copies a sysop made as another.
bool copy_new(const std::string& from, const std::string& to) {
    const int in = plat::open_regular(from, O_RDONLY);
    if (in < 0) return false;
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[8192];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        // A short write counts as a failure too. A 20000-byte file normally goes in blocks of
        // 8192, 8192 and 3616 bytes, then a read of 0 ends the loop.
        if (n < 0 || ::write(out, buf, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    ::close(in);
    if (::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    // A partial copy must not stay: the next run's lstat would find it and count it as kept, and
    // the file would never be completed.
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

std::string default_display_dir() {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        // readlink writes no terminating zero, so the length comes from n. With /usr/bin/ckorval,
        // bin becomes /usr/bin and the directory tried is /usr/bin/../share/ckorval/display.
        std::string bin(exe, static_cast<size_t>(n));
        bin.erase(bin.find_last_of('/'));
        const std::string beside = bin + "/../share/ckorval/display";
        if (is_dir(beside)) return beside;
    }
    if (is_dir(CKORVAL_DATA_DIR "/display")) return CKORVAL_DATA_DIR "/display";
    return "";
}

int init_door(const std::string& dir) {
    const std::string src = default_display_dir();
    if (src.empty()) {
        std::fprintf(stderr, "ckorval: the default display files are not installed (share/ckorval/display)\n");
        return 1;
    }
    // mkdir makes the last path component only, so the parent must already exist.
    if (!is_dir(dir) && ::mkdir(dir.c_str(), 0700) != 0) {
        std::fprintf(stderr, "ckorval: cannot create the door's directory %s: %s\n", dir.c_str(), std::strerror(errno));
        return 1;
    }
    int copied = 0, kept = 0, failed = 0;
    for (const char* const* name = kDisplayFiles; *name; ++name) {
        const std::string there = plat::dos_path(dir + "/" + *name);
        struct stat st;
        // lstat does not follow links, so even a dangling symbolic link counts as present and is
        // kept.
        if (::lstat(there.c_str(), &st) == 0) {
            ++kept;
            continue;
        }
        if (copy_new(src + "/" + *name, there)) {
            std::printf("copied %s\n", there.c_str());
            ++copied;
        } else {
            std::fprintf(stderr, "ckorval: cannot copy %s/%s to %s: %s\n", src.c_str(), *name, there.c_str(),
                         std::strerror(errno));
            ++failed;
        }
    }
    std::printf("%d display files copied, %d already there and kept, into %s\n", copied, kept, dir.c_str());
    return failed ? 1 : 0;
}
