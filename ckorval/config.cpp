// KORVAL.CFG, read at the start of every run but /V.
#include "ckorval/config.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/configure.h"
#include "ckorval/doorstate.h"
#include "doorkit/files.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/process.h"
#include "platform/safefile.h"

namespace {

constexpr const char* kCfgName = "KORVAL.CFG";
constexpr const char* kOpenError = "^Ah^Ar^AiError^An^Ar^Ah opening KORVAL.CFG\r\n"_a;

// Copies the first n characters of line into a setting, then truncsp.
template <size_t N>
void take(char (&setting)[N], const char* line, size_t n) {
    std::snprintf(setting, N, "%.*s", static_cast<int>(n < N - 1 ? n : N - 1), line);
    truncsp(setting);
}

void clear_settings() {
    mer_id[0] = sub_id[0] = wa_id[0] = pay_to[0] = 0;
    ck_guar[0] = ck_verify[0] = message_base[0] = 0;
    is_it_mail[0] = time_zone[0] = is_canadian[0] = 0;
    is_prod = 0;
    maint_user = 0;
}

}  // namespace

bool load_configure_stream(FILE* fp) {
    clear_settings();
    char line[81];
    for (int n = 1; n <= 12 && read_text_line(fp, line, sizeof line); ++n) {
        switch (n) {
            case 1: take(mer_id, line, 5); break;
            case 2: is_prod = leading_number(line); break;
            case 3: take(sub_id, line, 5); break;
            case 4: take(wa_id, line, 6); break;
            case 5: take(pay_to, line, 40); break;
            case 6: take(ck_guar, line, 1); break;
            case 7: take(ck_verify, line, 1); break;
            case 8: maint_user = leading_number(line); break;
            case 9: take(message_base, line, 80); break;
            case 10: take(is_it_mail, line, 1); break;
            case 11: take(time_zone, line, 3); break;
            case 12: take(is_canadian, line, 1); break;
        }
    }
    return !std::ferror(fp);
}

namespace {

// Opens KORVAL.CFG as a stream; nullptr when it cannot be opened or the
// stream cannot be made (then with its error line shown).
FILE* open_cfg(bool* opened) {
    int fd = nopen(kCfgName, O_KIT_READ);
    *opened = fd >= 0;
    if (fd < 0) return nullptr;
    FILE* fp = ::fdopen(fd, "r");
    if (!fp) {
        ::close(fd);
        cls();
        bputs("^Ah^Ar^AiError^An^Ar^Ah converting KORVAL.CFG to stream\r\n"_a);
        kit::pause();
    }
    return fp;
}

}  // namespace

void read_configure() {
    bool opened;
    FILE* fp = open_cfg(&opened);
    if (!fp) {
        if (!opened) {
            cls();
            bputs(kOpenError);
            bputs("^Aw^AhMake sure the file KORVAL.CFG exist in the KORVAL.EXE Directory.\r\n"_a);
            bprintf("If this is A New Installation of KORVALs this File Will be Created NOW\r\n");
            kit::pause();
        }
        // A stream that cannot be made is never read: the file is taken as
        // missing and written anew by the dialogue.
        write_configure();
        fp = open_cfg(&opened);
        if (!fp) {
            cls();
            bputs(kOpenError);
            kit::pause();
            plat::exit_program(0);
        }
    }
    const bool read = load_configure_stream(fp);
    std::fclose(fp);
    // Settings cut short by a read error would let the run go on with a
    // configuration nobody wrote: it ends as when the file cannot be had.
    if (!read) {
        cls();
        bputs("^Ah^Ar^AiError^An^Ar^Ah reading KORVAL.CFG\r\n"_a);
        kit::pause();
        plat::exit_program(0);
    }
}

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
