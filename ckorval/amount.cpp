// The amount file handed over by the ordering program, the abort path and
// the closing screen.
#include "ckorval/amount.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ckorval/checkform.h"
#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/entry.h"
#include "ckorval/record.h"
#include "ckorval/store.h"
#include "ckorval/validate.h"
#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "doorkit/files.h"
#include "doorkit/strutil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/process.h"

namespace {

constexpr const char* kMustExist =
    "\r\n^AwThis file MUST exist in the KORVALs Directory for this module to function."_a;

// Shows a display file of the door's directory (printfile upper-cases the
// name in place).
void show(const char* name) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s", name);
    printfile(buf);
}

}  // namespace

bool valid_amount(const char* text) {
    // The check's own form decides: what normalises to at most four digits,
    // a point and two decimals fits ck_amnt; normalising takes at most 7
    // characters, so a longer text is not cut into a valid one.
    char normal[sizeof cur().ck_amnt];
    if (std::strlen(text) > 7 || !normalise_amount(text, normal)) return false;
    return std::strpbrk(normal, "123456789") != nullptr;
}

AmountFile read_amount_file(const char* name, char (&lines)[3][81]) {
    int fd = nopen(name, O_KIT_READ | O_KIT_NOLINK);
    if (fd < 0) return AmountFile::NotOpened;
    FILE* fp = ::fdopen(fd, "rb");
    if (!fp) {
        ::close(fd);
        return AmountFile::NoStream;
    }
    for (char* line : lines) {
        line[0] = 0;
        if (!read_text_line(fp, line, sizeof lines[0])) break;
        truncsp(line);
    }
    bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    return failed ? AmountFile::ReadError : AmountFile::Read;
}

void get_amount() {
    char name[32];
    std::snprintf(name, sizeof name, "AMOUNT.%s", node_number_text);
    char lines[3][81] = {};
    switch (read_amount_file(name, lines)) {
        case AmountFile::Read:
            break;
        case AmountFile::NotOpened:
            bprintf("\r\n^Ah^Ar^AiError^An^Ar^Ah opening %s\r\n"_a, name);
            bputs(kMustExist);
            aborted_user(1);
        case AmountFile::NoStream:
            bprintf("^Ah^Ar^AiError^An^Ar^Ah converting %s to stream\r\n"_a, name);
            bputs(kMustExist);
            kit::pause();
            aborted_user(1);
        case AmountFile::ReadError:
            bprintf("\r\n^Ah^Ar^AiError^An^Ar^Ah reading %s\r\n"_a, name);
            bputs(kMustExist);
            aborted_user(1);
    }
    if (!valid_amount(lines[1])) {
        // The line is shown as plain characters: codes or escapes in the
        // file never reach the caller's terminal.
        char shown[21];
        size_t n = 0;
        for (const char* p = lines[1]; *p && n < sizeof shown - 1; ++p) shown[n++] = (*p >= 32 && *p < 127) ? *p : '?';
        shown[n] = 0;
        bprintf("\r\n^Ah^Ar^AiError^An^Ar^Ah invalid amount \"%s\" in %s\r\n"_a, shown, name);
        bputs("\r\n^AwThe amount must be above 0 and at most 9999.99, with at most two decimals."_a);
        aborted_user(1);
    }
    set_field(cur().ck_memo, lines[0]);
    set_field(cur().ck_amnt, lines[1]);
    allow_change[0] = lines[2][0];
    allow_change[1] = 0;
}

void aborted_user(int16_t flag) {
    // A Ctrl-C that answered the last question must not swallow the abort
    // screen: the kit's output stops while the interruption stands.
    aborted = 0;
    bputs("^An"_a);
    cls();
    show("aborted.msg");
    gotoxy_raw(8, 30);
    bprintf("\r\n\r\n^Ah^AcReturning to ^Aw%s^An^A7^Ah^Ac"_a, sys_name);
    bputs("^An"_a);
    clear_bottom(1);
    bputs("^An\r\n"_a);
    kit::pause();
    if (flag == 1) {
        std::snprintf(command, sizeof command, "echo %d > sequence.num", trans);
        store_sequence_number(trans);
    }

    write_abort_flag();
    session_abandoned();
    plat::exit_program(1);
}

void write_abort_flag() {
    char name[32];
    std::snprintf(name, sizeof name, "ABORTED.%s", node_number_text);
    std::snprintf(command, sizeof command, "echo aborted > %s", name);
    rewrite_door_file(name, "aborted\r\n");
}

void display_close() {
    cls();
    gotoxy_raw(1, 0);
    show("close.msg");
}
