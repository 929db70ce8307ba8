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

constexpr uint8_t kStored = 0xFB;
constexpr uint16_t kLicenceMode = MODE_BAR | MODE_EDIT;  // typed after the prefix, which stays
constexpr uint16_t kSsnMode = kOfferedMode;

void driver_licence() {
    char entry[256];
    do {
        error = 0;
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
            error = 1;
            drop_typeahead();
            kit::pause();
        }
        blank_at(2, 45, 30);
        bprintf("^An^A6^AhDL: ^An^Ak^A6%s"_a, cur().ck_dlnum);
        security_method = kStored;
    } while (error == 1);
}

void social_security_number() {
    char entry[256];
    do {
        entry[0] = 0;
        error = 0;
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
            error = 1;
        }
        blank_at(2, 45, 16);
        bprintf("^An^A6^Ah^AwSSN: ^An^Ak^A6%s"_a, cur().ck_ssnum);
        security_method = kStored;
    } while (error == 1);
}

}  // namespace

void get_secure_method() {
    security_method = 0;
    while (security_method == 0) {
        clear_bottom(0);
        show_file_at(12, 0, "inverfy.msg");
        gotoxy_raw(21, 68);
        char keys[] = "DSA";
        security_method = static_cast<uint8_t>(getkeys(keys, 1));
        aborted = 0;  // an interrupted read asks again, on a cleared prompt area
        clear_bottom(0);
        if (security_method == 'D') {
            clear_bottom(1);
            driver_licence();
        } else if (security_method == 'S') {
            clear_bottom(1);
            social_security_number();
        } else if (security_method == 'A') {
            aborted_user(OnAbort::RewriteSequence);
        }
        if (security_method != kStored) security_method = 0;
    }
}
