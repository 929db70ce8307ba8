// Display files: a sysop's text with attribute codes, shown whole.
#include "doorkit/display.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/input.h"
#include "doorkit/output.h"

namespace {

// Length of the part of buf[0..len) that bputs would show, pairing each ^A
// with the byte after it as bputs does: the text ends at a NUL, at "^AZ"
// and at a ^A before a NUL. *ended tells whether such an end was met; a ^A
// that is the last byte of the piece is left out (*carry) for the next one.
size_t shown_part(const char* buf, size_t len, bool* ended, bool* carry) {
    *ended = *carry = false;
    size_t i = 0;
    while (i < len) {
        if (buf[i] == 0) break;
        if (buf[i] != 1) {
            ++i;
            continue;
        }
        if (i + 1 == len) {
            *carry = true;
            return i;
        }
        if (buf[i + 1] == 'Z' || buf[i + 1] == 0) break;
        i += 2;
    }
    if (i < len) *ended = true;
    return i;
}

}  // namespace

// Shows a display file with its attribute codes. The file is read and shown
// in pieces of 64 KB, so a file of any size is shown whole without holding
// it all; a ^A split between two pieces is carried over, and an end of text
// (NUL, "^AZ") in one piece ends the display. Ctrl-C stops the display
// only: aborted is cleared at the end.
void printfile(char* path) {
    for (char* p = path; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    if (!tos) outchar('\n');
    int fd = nopen(path, O_KIT_READ);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);  // a folder in the display file's place
        fd = -1;
    }
    if (fd < 0) {
        bprintf("File not Found: %s\r\n", path);
        return;
    }
    constexpr size_t kPiece = 65535;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kPiece + 2]);
    if (!buf) {
        ::close(fd);
        bprintf("\a\r\nPRINTFILE: Error allocating %lu bytes of memory for %s.\r\n",
                static_cast<unsigned long>(kPiece + 1), path);
        return;
    }
    size_t held = 0;  // a ^A carried over from the last piece
    while (!aborted) {
        ssize_t n = ::read(fd, buf.get() + held, kPiece - held);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bool ended = false, carry = false;
        size_t len = shown_part(buf.get(), held + static_cast<size_t>(n), &ended, &carry);
        buf[len] = 0;
        bputs(buf.get());
        if (ended) break;
        held = carry ? 1 : 0;
        if (carry) buf[0] = 1;
    }
    ::close(fd);
    aborted = 0;
}

void show_file(const char* name) {
    char path[128];
    std::snprintf(path, sizeof path, "%s", name);
    printfile(path);
}
