// The amount file handed over by the ordering program.
#include "ckorval/amount.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "ckorval/checkform.h"
#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/record.h"
#include "ckorval/validate.h"
#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "doorkit/files.h"
#include "doorkit/strutil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

constexpr const char* kMustExist =
    "\r\n^AwThis file MUST exist in the KORVALs Directory for this module to function."_a;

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
            aborted_user(OnAbort::RewriteSequence);
        case AmountFile::NoStream:
            bprintf("^Ah^Ar^AiError^An^Ar^Ah converting %s to stream\r\n"_a, name);
            bputs(kMustExist);
            kit::pause();
            aborted_user(OnAbort::RewriteSequence);
        case AmountFile::ReadError:
            bprintf("\r\n^Ah^Ar^AiError^An^Ar^Ah reading %s\r\n"_a, name);
            bputs(kMustExist);
            aborted_user(OnAbort::RewriteSequence);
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
        aborted_user(OnAbort::RewriteSequence);
    }
    set_field(cur().ck_memo, lines[0]);
    set_field(cur().ck_amnt, lines[1]);
    allow_change[0] = lines[2][0];
    allow_change[1] = 0;
}
