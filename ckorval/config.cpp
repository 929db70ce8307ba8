// KORVAL.CFG, read at the start of every run but /V.
#include "ckorval/config.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "ckorval/doorstate.h"
#include "doorkit/files.h"
#include "doorkit/strutil.h"
#include "doorkit/output.h"
#include "platform/safefile.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// Copies the first n characters of line into a setting, then truncsp.
template <size_t N>
void take(char (&setting)[N], const char* line, size_t n) {
    std::snprintf(setting, N, "%.*s", static_cast<int>(n < N - 1 ? n : N - 1), line);
    truncsp(setting);
}

void clear_settings() { door::state.settings = door::Settings{}; }

// Line 9 held a path longer than message_base's 80 characters.
bool g_base_overlong = false;

}  // namespace

bool message_base_overlong() { return g_base_overlong; }

bool load_configure_stream(FILE* fp) {
    clear_settings();
    g_base_overlong = false;
    // Wider than any setting, so that a path too long for its field is seen
    // as such rather than cut short.
    char line[256];
    for (int n = 1; n <= 12 && read_text_line(fp, line, sizeof line); ++n) {
        switch (n) {
            case 1:
                take(mer_id, line, 5);
                break;
            case 2:
                is_prod = leading_number(line);
                break;
            case 3:
                take(sub_id, line, 5);
                break;
            case 4:
                take(wa_id, line, 6);
                break;
            case 5:
                take(pay_to, line, 40);
                break;
            case 6:
                take(ck_guar, line, 1);
                break;
            case 7:
                take(ck_verify, line, 1);
                break;
            case 8:
                maint_user = leading_number(line);
                break;
            case 9:
                take(message_base, line, 80);
                truncsp(line);
                g_base_overlong = std::strlen(line) > 80;
                break;
            case 10:
                take(is_it_mail, line, 1);
                break;
            case 11:
                take(time_zone, line, 3);
                break;
            case 12:
                take(is_canadian, line, 1);
                break;
        }
    }
    return !std::ferror(fp);
}

std::string message_base_path() { return field_text(message_base); }
