// sendquv: the sample transmission program the sample board ships as SEND.EXE.
//
//   sendquv ARCHIVE   delivers ARCHIVE into the board's outbox and exits 0
//   sendquv /C        the configuration call of a real transmission program;
//                     the sample has nothing to configure and exits 0
//
// Environment:
//   SENDQUV_OUTBOX  the outbox directory (default: "../outbox", the board's
//                   outbox beside the door's directory, which is the current
//                   one); created when missing
//   SENDQUV_STATUS  a status from 1 to 255 to end with instead of delivering
//                   (5 stands for a busy number, 1 for a bad logon script),
//                   for trying out the door's trouble paths; 0 delivers
//   SENDQUV_SLEEP   seconds to sleep first, for trying out a transmission
//                   that never ends
//
// A wrong command line (no argument, more than one, an archive that is not
// there) exits 255; a delivery that fails exits 2. The archive is copied
// into the outbox under its own name, readable by its owner only.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/safefile.h"

namespace {

// The status SENDQUV_STATUS asks for, or -1 when it is unset or not 0 to 255.
int asked_status() {
    const char* env = std::getenv("SENDQUV_STATUS");
    if (!env || !*env) return -1;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(env, &end, 10);
    if (errno || *end || v < 0 || v > 255) return -1;
    return static_cast<int>(v);
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: SEND archive.ZIP | SEND /C\n");
        return 255;
    }
    const std::string archive = argv[1];
    if (archive == "/C" || archive == "/c") {
        std::printf("SEND: the sample transmission program has nothing to configure.\r\n");
        return 0;
    }
    if (const char* sleep_s = std::getenv("SENDQUV_SLEEP"); sleep_s && *sleep_s) {
        const long s = std::strtol(sleep_s, nullptr, 10);
        if (s > 0 && s < 100000) ::sleep(static_cast<unsigned>(s));
    }
    if (int status = asked_status(); status > 0) {
        std::printf("SEND: ending with status %d as asked.\r\n", status);
        return status;
    }
    struct stat st;
    if (::stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "SEND: %s not found\n", archive.c_str());
        return 255;
    }
    const char* env = std::getenv("SENDQUV_OUTBOX");
    const std::string outbox = env && *env ? env : "../outbox";
    if (::mkdir(outbox.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "SEND: cannot make %s\n", outbox.c_str());
        return 2;
    }
    const std::string target = outbox + "/" + base_name(archive);
    if (!plat::copy_file_atomic(archive, target)) {
        std::fprintf(stderr, "SEND: cannot deliver %s to %s\n", archive.c_str(), outbox.c_str());
        return 2;
    }
    std::printf("SEND: %s delivered to %s\r\n", archive.c_str(), outbox.c_str());
    return 0;
}
