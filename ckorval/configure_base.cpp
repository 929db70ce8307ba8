// Finding and creating the message base named in the configuration.
#include "ckorval/configure_base.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mblib/mbopen.h"
#include "mblib/mbupkeep.h"
#include "mblib/mbvars.h"
#include "platform/dospath.h"
#include "platform/sysio.h"

namespace {

enum class Case { Lower, Upper, None };

// Mixed names and names without letters both give None, as the two flags are then equal: "mail" is
// Lower, "MAIL2" Upper, "Mail" and "123" None. Such names have no say in folder_is_lower.
Case case_of(const char* name) {
    bool lower = false, upper = false;
    for (const char* p = name; *p; ++p) {
        lower |= std::islower(static_cast<unsigned char>(*p)) != 0;
        upper |= std::isupper(static_cast<unsigned char>(*p)) != 0;
    }
    return lower == upper ? Case::None : lower ? Case::Lower : Case::Upper;
}

// Whether the folder's names, its own included, are mostly in lower case.
bool folder_is_lower(const std::string& folder) {
    // Each name in a single case has one vote and a tie counts as not lower. A folder that cannot
    // be opened is judged by its own name alone.
    int lower = 0, upper = 0;
    auto count = [&](const char* name) {
        const Case c = case_of(name);
        lower += c == Case::Lower;
        upper += c == Case::Upper;
    };
    const size_t slash = folder.find_last_of('/');
    count(folder.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) count(e->d_name);
        ::closedir(d);
    }
    return lower > upper;
}

std::string spelled(std::string s, bool lower) {
    for (char& c : s)
        c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c))
                                    : std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An empty file at path unless one is there; 0600 like every base file.
bool touch(const std::string& path) {
    // With neither O_TRUNC nor O_EXCL, a file already there keeps its contents and counts as
    // success. A symbolic link as the last part of the path makes the open fail.
    const int fd = plat::sys().open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

bool message_base_exists(const char* path) {
    struct stat st;
    const std::string shd = plat::dos_path(std::string(path) + ".SHD");
    return ::stat(shd.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string create_message_base(const char* path) {
    const std::string given = plat::dos_path(path);
    const size_t slash = given.find_last_of('/');
    // "/bbs/msgs/MAIL" splits into "/bbs/msgs" and "MAIL", "/MAIL" into "/" and "MAIL", and a bare
    // "MAIL" belongs to ".". A path ending in a slash leaves the name empty and is turned down
    // below.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : given.substr(0, slash);
    const std::string name = slash == std::string::npos ? given : given.substr(slash + 1);
    if (name.empty()) return "the path names no base, only a folder";
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "there is no folder " + folder;

    const bool lower = case_of(name.c_str()) == Case::Lower || folder_is_lower(folder);
    // The root folder is left out of the join, which would otherwise begin with two slashes.
    const std::string base = (folder == "/" ? "" : folder) + "/" + spelled(name, lower);
    // These exist under the chosen spelling before the library opens the base. When one fails,
    // those made before it stay on disk.
    for (const char* ext : {".SHD", ".SDT", ".SID"})
        if (!touch(base + spelled(ext, lower))) return base + spelled(ext, lower) + ": " + std::strerror(errno);

    // mb_file is shared with the rest of the program, so it is only borrowed here. It is put back
    // before r is examined, so a failed creation restores it too.
    char saved[sizeof mb_file];
    std::memcpy(saved, mb_file, sizeof saved);
    std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
    int r = mb_open(10);
    if (r == 0) r = mb_create(0, 0, 0, 0, 10);
    mb_close();
    std::memcpy(mb_file, saved, sizeof saved);
    if (r != 0) return "the message base library could not create it (" + std::to_string(r) + ")";
    // The allocation files the library makes later keep this spelling.
    for (const char* ext : {".SDA", ".SHA"}) touch(base + spelled(ext, lower));
    return {};
}
