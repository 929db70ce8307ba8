// The door's small text files: line reading and whole-file rewrites.
#include "ckorval/doorfiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "platform/dospath.h"
#include "platform/safefile.h"

bool read_text_line(FILE* fp, char* buf, size_t size) {
    size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::getc(fp)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n + 1 < size) buf[n++] = static_cast<char>(c);
    }
    if (size) buf[n] = 0;
    return any && !std::ferror(fp);
}

int16_t leading_number(const char* text) {
    errno = 0;
    char* end;
    long v = std::strtol(text, &end, 10);
    if (errno == ERANGE || v < INT16_MIN || v > INT16_MAX) return 0;
    return static_cast<int16_t>(v);
}

bool rewrite_door_file(const char* name, const std::string& bytes) {
    const std::string path = plat::dos_path(name);
    // The file's own rights are kept; a link planted at its name lends none
    // (the rename replaces the link, never what it points to).
    struct stat st;
    mode_t mode = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0600;
    return plat::write_file_atomic(path, bytes.data(), bytes.size(), mode);
}
