// The field sections of the check entry dialogue.
//
// Every entry is read with the line editor in its field on the check, as an
// input bar that starts with the text the section offers and drops it when
// the first key typed is printable; the entry is then cut after its last
// non-blank character. Prompt and error files are shown at (12,0); a
// refusal shows its error file, then the pause at (17,33), and the section
// asks again. Keys typed ahead of a refusal are dropped before its pause or
// question waits: the caller answers the error they have seen, and a paste
// does not answer its own errors.
#include "ckorval/checksections.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "ckorval/checkform.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/fieldmodes.h"
#include "ckorval/record.h"
#include "ckorval/validate.h"
#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/strutil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace check_dialogue {
namespace {

// The line editor's modes of the check's fields, each offering its value
// in a bar (fieldmodes.h): words begin with capitals, codes are in
// capitals, numbers take digits only and the amount its point too.
constexpr uint16_t kWordsMode = kOfferedMode | MODE_AUTOCAP;
constexpr uint16_t kNameMode = kWordsMode;  // the names on the check, the company's name
constexpr uint16_t kAddressMode = kWordsMode;
constexpr uint16_t kCityMode = kWordsMode;
constexpr uint16_t kPhoneMode = kWordsMode;
constexpr uint16_t kRoutingMode = kWordsMode;
constexpr uint16_t kStateMode = kOfferedCapsMode;
constexpr uint16_t kPostalCodeMode = kOfferedCapsMode;
constexpr uint16_t kNumberMode = kOfferedMode | MODE_DIGITS | MODE_AUTOCAP;
constexpr uint16_t kCheckNumberMode = kNumberMode;
constexpr uint16_t kAccountMode = kNumberMode;
constexpr uint16_t kAmountMode = kOfferedMode | MODE_DIGITS | MODE_DECIMAL;

int len(const char* field) { return bstrlen(field); }

void show(const char* name) { show_file_at(12, 0, name); }

void refuse(const char* name) {
    show(name);
    gotoxy_raw(17, 33);
    drop_typeahead();
    kit::pause();
}

// Puts text in the entry buffer as the value offered, no longer than the
// field it is offered in.
void offer(Dialogue& d, const char* text, int limit) { strleft(d.entry, text, static_cast<int16_t>(limit)); }

// Reads the entry at (row, col). Ctrl-C leaves the text offered, as Enter
// does; the interruption is cleared so that the output which shows the
// value on the check is not swallowed.
void read_entry(Dialogue& d, int row, int col, int limit, uint16_t mode) {
    gotoxy_raw(row, col);
    note_field(row, col);
    getstr(d.entry, limit, mode);
    note_field(0, 0);
    aborted = 0;
    truncsp(d.entry);
}

// Reads a name line at (row, 2) and splits it into first and last name.
// A part longer than its 20-character field is refused with "errname.msg"
// and asked again, so the names stored and shown are the names typed.
void read_name(Dialogue& d, int row, const char* prompt, char (&first)[21], char (&last)[21]) {
    for (;;) {
        read_entry(d, row, 2, 40, kNameMode);
        if (split_name(d.entry, first, sizeof first, last, sizeof last)) return;
        refuse("errname.msg");
        show(prompt);
    }
}

// When the telephone is already on the check, the rest of row 2 is blanked
// so that it and an old "or" or "by" vanish before the line is written
// again at its new length.
void clear_old_row2() {
    if (cur().phone[0]) clear_row2_tail();
}

Outcome names(Dialogue& d) {
    trans_rec& r = cur();
    if (d.form == 'C') clear_bottom(1);
    if (r.f_name1[0]) std::snprintf(d.entry, sizeof d.entry, "%s %s", r.f_name1, r.l_name1);
    else std::snprintf(d.entry, sizeof d.entry, "%s", user_name);
    show("inname.msg");
    if (d.form == 'S') display_ktr();
    read_name(d, 2, "inname.msg", r.f_name1, r.l_name1);
    clear_old_row2();
    show_name_line1(2);

    offer(d, " ", 40);
    show("inname2.msg");
    read_name(d, 3, "inname2.msg", r.f_name2, r.l_name2);
    blank_at(3, 2, 41);
    if (d.entry[0]) show_or();
    show_name_line2();

    if (d.choice == '1') show_phone(10);
    return Outcome::next;
}

Outcome company(Dialogue& d) {
    trans_rec& r = cur();
    clear_bottom(1);
    if (r.comp_name[0]) std::snprintf(d.entry, sizeof d.entry, "%s ", r.comp_name);
    else std::snprintf(d.entry, sizeof d.entry, "%s", user_realname);
    show("incomp.msg");
    read_entry(d, 2, 2, 40, kNameMode);
    set_field(r.comp_name, d.entry);
    clear_old_row2();
    show_comp_name();

    for (;;) {
        offer(d, " ", 40);
        show("inauth.msg");
        read_name(d, 3, "inauth.msg", r.f_name1, r.l_name1);
        if (d.entry[0]) break;
        refuse("errauth.msg");
    }
    blank_at(3, 2, 41);
    show_by();
    show_name_line1(3);

    if (d.choice == '1') show_phone(10);
    return Outcome::next;
}

Outcome address(Dialogue& d) {
    for (;;) {
        offer(d, user_address, 40);
        show("inaddres.msg");
        read_entry(d, 4, 2, 40, kAddressMode);
        set_field(cur().address, d.entry);
        show_address();
        if (len(d.entry) >= 7) return Outcome::next;
        refuse("erraddrs.msg");
    }
}

Outcome city(Dialogue& d) {
    trans_rec& r = cur();
    for (;;) {
        city_prefill(user_location, d.entry, sizeof d.entry);
        if (d.form == 'S') truncsp(d.entry);
        show("incity.msg");
        read_entry(d, 5, 2, 30, kCityMode);
        // An empty city fails both tests and is refused twice, as the door
        // has always done it: the caller is shown the refusal, and asked for
        // a key, twice.
        bool refused = false;
        if (!d.entry[0]) {
            refuse("errcity.msg");
            refused = true;
        }
        if (len(d.entry) < 3) {
            refuse("errcity.msg");
            refused = true;
        }
        if (r.state[0] || r.zipcode[0]) clear_city_tail();
        set_field(r.city, d.entry);
        show_city();
        if (!refused) break;
    }
    // The state and the postal code move with the city's new length.
    if (d.choice == '3') {
        show_state();
        show_zipcode();
    }
    return Outcome::next;
}

Outcome state(Dialogue& d) {
    trans_rec& r = cur();
    const int col = len(r.city) + 4;
    char prefill[4];
    strmid(prefill, user_location, static_cast<int16_t>(len(r.city) + 3), 2);
    for (char* p = prefill; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    set_field(r.state, prefill);
    offer(d, prefill, state_entry_length());
    for (;;) {
        show("instatec.msg");
        read_entry(d, 5, col, state_entry_length(), kStateMode);
        set_field(r.state, d.entry);
        gotoxy_raw(5, col);
        if (d.form == 'B') clear_bottom(0);
        if (check_state() == Verdict::Accepted) break;
    }
    if (d.form == 'B') clear_bottom(1);
    show_state();
    return Outcome::next;
}

// Read at the postal code's own place in every form: an input bar one
// column further left would leave its first character on the check.
Outcome zipcode(Dialogue& d) {
    trans_rec& r = cur();
    offer(d, user_zipcode, 7);
    for (;;) {
        if (d.form == 'B') clear_bottom(1);
        show("inzipc.msg");
        read_entry(d, 5, len(r.city) + 8, 7, kPostalCodeMode);
        if (len(d.entry) >= 7) break;
        refuse("errzip.msg");
    }
    set_field(r.zipcode, d.entry);
    show_zipcode();
    return Outcome::next;
}

Outcome phone(Dialogue& d) {
    trans_rec& r = cur();
    for (;;) {
        offer(d, user_phone, 12);
        show("inphone.msg");
        const int names = len(r.f_name1) + len(r.l_name1);
        const int col = d.form == 'B' ? len(r.comp_name) + 7 : names + (d.form == 'S' ? 18 : 22);
        read_entry(d, 2, col, 12, kPhoneMode);
        // The ten digits, whichever separators the caller typed; the area
        // code test reads the first three of them.
        if (phone_digits(d.entry, r.phone) && phone_check() == Verdict::Accepted) break;
        refuse("errphone.msg");
    }
    show_phone(d.form == 'C' ? 19 : 10);
    return Outcome::next;
}

Outcome check_number(Dialogue& d) {
    trans_rec& r = cur();
    for (;;) {
        offer(d, r.ck_number, 6);
        show("incknum.msg");
        // The entry stands where "CK# " and the number stood.
        blank_ck_number();
        read_entry(d, 3, 70, 6, kCheckNumberMode);
        if (!d.entry[0]) {
            show("errcknum.msg");
            gotoxy_raw(d.form == 'B' ? 16 : 17, 33);
            drop_typeahead();
            if (!noyes("^Ah^A1^Aw"_a)) aborted_user(OnAbort::RewriteSequence);
        }
        set_field(r.ck_number, d.entry);
        show_ck_number();
        if (d.entry[0]) return Outcome::next;
    }
}

Outcome routing(Dialogue& d) {
    trans_rec& r = cur();
    int failures = 0;
    for (;;) {
        offer(d, r.ck_aba, 9);
        show("inroute.msg");
        read_entry(d, 10, 4, 9, kRoutingMode);
        set_field(r.ck_aba, d.entry);
        const bool refused = check_route() == Verdict::Refused;
        if (refused) {
            if (++failures > 2) aborted_user(OnAbort::RewriteSequence);
            refuse("errroute.msg");
        }
        show_aba();
        if (!refused && len(r.ck_aba) >= 9) return Outcome::next;
    }
}

Outcome account(Dialogue& d) {
    trans_rec& r = cur();
    int attempts = 0;
    for (;;) {
        ++attempts;
        offer(d, r.ck_acct, 18);
        show("inacount.msg");
        read_entry(d, 10, 18, 18, kAccountMode);
        pad_zeros(d.entry);
        const int refusals = d.form == 'S' ? (len(d.entry) < 5 ? 1 : 0) : account_refusals(d.entry, r.ck_number);
        for (int k = 0; k < refusals; ++k) refuse("erraccnt.msg");
        set_field(r.ck_acct, d.entry);
        show_acct();
        if (d.form != 'S' && attempts == 4) {
            show("newchk.msg");
            gotoxy_raw(17, 33);
            drop_typeahead();
            kit::pause();
            return Outcome::new_check_number;
        }
        if (refusals == 0) return Outcome::next;
    }
}

// The amount is taken when the amount file allows a change; otherwise the
// amount from the file is shown as it is. An amount that cannot stand on
// the check asks whether to abandon: from the file, an empty one, "0" or
// more than four digits before the point; typed, also a second point, a
// third decimal or a value of zero.
Outcome amount(Dialogue& d) {
    trans_rec& r = cur();
    const bool typed = std::toupper(static_cast<unsigned char>(allow_change[0])) == 'Y';
    for (;;) {
        show("inamnt.msg");
        gotoxy_raw(6, 61);
        offer(d, r.ck_amnt, 7);
        if (typed) getstr(d.entry, 7, kAmountMode);
        aborted = 0;
        truncsp(d.entry);
        char normal[sizeof r.ck_amnt];
        const bool ok = typed ? normalise_typed_amount(d.entry, normal)
                              : d.entry[0] && std::strcmp(d.entry, "0") && normalise_amount(d.entry, normal);
        if (ok) {
            set_field(r.ck_amnt, normal);
            break;
        }
        show("erramnt.msg");
        drop_typeahead();
        if (d.form == 'S') {
            gotoxy_raw(16, 56);
            if (!noyes("^Ak^A1^Ah^Aw"_a)) aborted_user(OnAbort::RewriteSequence);
        } else if (d.form == 'C') {
            gotoxy_raw(17, 33);
            if (!noyes("^A1^Ah^Aw"_a)) aborted_user(OnAbort::RewriteSequence);
        } else {
            gotoxy_raw(16, 33);
            if (!noyes("^Ah^A1^Aw"_a)) aborted_user(OnAbort::RewriteSequence);
        }
    }
    show_amount();
    fill_check();
    return Outcome::next;
}

}  // namespace

Outcome run_section(Dialogue& d, Section s) {
    switch (s) {
        case Section::names:
            return d.form == 'B' ? company(d) : names(d);
        case Section::address:
            return address(d);
        case Section::city:
            return city(d);
        case Section::state:
            return state(d);
        case Section::zipcode:
            return zipcode(d);
        case Section::phone:
            return phone(d);
        case Section::routing:
            return routing(d);
        case Section::account:
            return account(d);
        case Section::ck_number:
            return check_number(d);
        case Section::amount:
            return amount(d);
    }
    return Outcome::next;
}

}  // namespace check_dialogue
