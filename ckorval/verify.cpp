// The verification item.
//
// The social security number is read without the digits-only restriction,
// so that the caller can type it with its dashes, and taken only in the two
// forms people write it: nine digits (123456789) or 123-45-6789. Either way
// the nine digits are stored, without separators; any other entry is
// refused with "errssn.msg" and asked again. As in the check's fields, keys
// typed ahead of a refusal are dropped before its pause.
#include "ckorval/verify.h"

#include <cstdio>

#include "ckorval/checkform.h"
#include "ckorval/fieldmodes.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/record.h"
#include "ckorval/validate.h"
#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/input.h"
#include "doorkit/output.h"

namespace {

constexpr uint16_t kLicenceMode = MODE_BAR | MODE_EDIT;  // typed after the prefix, which stays
constexpr uint16_t kSsnMode = kOfferedMode;

// Each item is asked again until it passes; the entry, refused or not, is
// what the check shows afterwards.
void driver_licence() {
    char entry[256];
    bool refused;
    do {
        refused = false;
        show_file_at(12, 0, "indlnum.msg");
        gotoxy_raw(2, 45);
        bprintf("^A6^AkDL: "_a);
        std::snprintf(entry, sizeof entry, "%s-", cur().state);
        getstr(entry, 26, kLicenceMode);
        aborted = 0;  // Ctrl-C keeps the entry as it stands; the check still shows it
        set_field(cur().ck_dlnum, entry);
        if (bstrlen(cur().ck_dlnum) < 9) {
            show_file_at(12, 0, "errdlnum.msg");
            gotoxy_raw(17, 33);
            refused = true;
            drop_typeahead();
            kit::pause();
        }
        blank_at(2, 45, 30);
        bprintf("^An^A6^AhDL: ^An^Ak^A6%s"_a, cur().ck_dlnum);
    } while (refused);
}

void social_security_number() {
    char entry[256];
    bool refused;
    do {
        entry[0] = 0;
        refused = false;
        show_file_at(12, 0, "inssn.msg");
        gotoxy_raw(2, 45);
        bprintf("^A6^Ak^Ah^AwSSN: "_a);
        getstr(entry, 11, kSsnMode);
        aborted = 0;
        char ssn[16];
        const bool ok = compose_ssn(entry, ssn);
        set_field(cur().ck_ssnum, ssn);
        if (!ok) {
            show_file_at(12, 0, "errssn.msg");
            gotoxy_raw(17, 33);
            drop_typeahead();
            kit::pause();
            refused = true;
        }
        blank_at(2, 45, 16);
        bprintf("^An^A6^Ah^AwSSN: ^An^Ak^A6%s"_a, cur().ck_ssnum);
    } while (refused);
}

}  // namespace

void get_secure_method() {
    for (bool stored = false; !stored;) {
        clear_bottom(0);
        show_file_at(12, 0, "inverfy.msg");
        gotoxy_raw(21, 68);
        char keys[] = "DSA";
        const uint16_t answer = getkeys(keys, 1);
        aborted = 0;  // an interrupted read asks again, on a cleared prompt area
        clear_bottom(0);
        if (answer == 'D') {
            clear_bottom(1);
            driver_licence();
            stored = true;
        } else if (answer == 'S') {
            clear_bottom(1);
            social_security_number();
            stored = true;
        } else if (answer == 'A') {
            aborted_user(OnAbort::RewriteSequence);
        }
    }
}
