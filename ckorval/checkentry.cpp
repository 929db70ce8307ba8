// The check entry dialogue: the check drawn on the screen, every field taken
// with the line editor at its place, tested, and shown; then the caller's
// confirmation, which saves, abandons, or sends the dialogue back to one
// field by its number.
//
// Three forms, by the entry's account type: checking (C), business checking
// (B, a company and its authorized signer instead of the name lines) and
// savings (S, no check number). A form runs its sections in order; after a
// section whose number is the last choice at the confirmation, the dialogue
// goes straight back to the confirmation, so that one field alone is asked
// again.
#include "ckorval/checkentry.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "ckorval/checkform.h"
#include "ckorval/checksections.h"
#include "ckorval/datelog.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/strutil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/clock.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using check_dialogue::Dialogue;
using check_dialogue::Outcome;
using check_dialogue::Section;

constexpr Section kCheckingOrder[] = {Section::names,   Section::address, Section::city,      Section::state,
                                      Section::zipcode, Section::phone,   Section::ck_number, Section::routing,
                                      Section::account, Section::amount};
constexpr Section kSavingsOrder[] = {Section::names,   Section::address, Section::city,
                                     Section::state,   Section::zipcode, Section::phone,
                                     Section::routing, Section::account, Section::amount};

// The confirmation's answer: the section to go to, or none to save.
struct Answer {
    bool save;
    Section next;
};

void flash_warning() {
    static const char* const kWarning[] = {
        "^An^A7^Ak^Ar^Ah(CHECK CAREFULLY PLEASE)"_a,
        "^An^A7^Ak^Aw^Ah(CHECK CAREFULLY PLEASE)"_a,
        "^An^A7^Ak^Am^Ah(CHECK CAREFULLY PLEASE)"_a,
        "^An^A7^Ak^Ay^Ah(CHECK CAREFULLY PLEASE)"_a,
    };
    // The cursor goes back to the question after each flash: the caller
    // answers there.
    bprintf("\x1b[s");
    for (int round = 0; round < 2; ++round) {
        for (const char* text : kWarning) {
            mswait(100);
            gotoxy_raw(13, 53);
            bprintf("%s\x1b[u", text);
        }
    }
}

// The caller looks the check over. A digit picks the section with that
// number; "A" abandons; "S" or Enter saves. Ctrl-C interrupts the key read:
// that is noted the moment getkeys returns, before the information panel
// is shown (showing a file clears the interruption), and starts the form
// again from its first section.
Answer confirm(Dialogue& d) {
    for (;;) {
        show_file_at(11, 0, d.form == 'S' ? "inisok.msg" : "inisokc.msg");
        flash_warning();
        char keys[] = "123456789SA";
        const uint16_t key = getkeys(keys, 1);
        const bool interrupted = key == 0 && aborted;
        aborted = 0;  // so the prompt area below is cleared, not skipped
        clear_bottom(1);
        if (key >= '1' && key <= '9') {
            d.choice = static_cast<char>(key);
            if (key == '9') return {false, d.form == 'S' ? Section::amount : Section::ck_number};
            return {false, static_cast<Section>(key - '0')};
        }
        if (key == 'A') aborted_user(OnAbort::RewriteSequence);
        if (interrupted) {
            d.choice = ' ';
            return {false, Section::names};
        }
        if (key == 'S' || key == 0) return {true, Section::names};
    }
}

// Runs one form until the caller saves.
void run_form(Dialogue& d) {
    const Section* order = d.form == 'S' ? kSavingsOrder : kCheckingOrder;
    const size_t count = d.form == 'S' ? std::size(kSavingsOrder) : std::size(kCheckingOrder);
    auto index_of = [&](Section s) {
        for (size_t i = 0; i < count; ++i)
            if (order[i] == s) return i;
        return size_t{0};
    };

    size_t i = 0;
    for (;;) {
        const Section s = order[i];
        const Outcome out = check_dialogue::run_section(d, s);
        bool to_confirm = false;
        if (out == Outcome::new_check_number) {
            i = index_of(Section::ck_number);
            continue;
        }
        if (s == Section::amount) {
            to_confirm = true;
        } else if (s == Section::ck_number) {
            if (d.choice == '9') {
                i = index_of(Section::amount);
                continue;
            }
        } else if (d.choice == '0' + static_cast<int>(s)) {
            to_confirm = true;
        }
        if (!to_confirm) {
            ++i;
            continue;
        }
        const Answer a = confirm(d);
        if (a.save) return;
        i = index_of(a.next);
    }
}

}  // namespace

void get_check_info() {
    // While the check is on the screen a hot key's node list or dialogue is
    // followed by the check drawn again whole.
    struct OnTheCheck {
        OnTheCheck() {
            forget_screen();
            set_screen_redraw(redraw_check_screen);
        }
        ~OnTheCheck() { set_screen_redraw(nullptr); }
    } on_the_check;
    bputs("^An"_a);
    cls();
    draw_check();
    show_payee();

    now = plat::wall_time();
    char date[32];
    unixtodstr(now, date);
    truncsp(date);
    set_field(cur().ck_date, date);
    show_ck_date();

    Dialogue d;
    d.form = cur().type_acct[0];
    if (d.form != 'C' && d.form != 'B' && d.form != 'S') return;
    d.choice = ' ';
    run_form(d);

    if (d.form != 'C') bputs("^An"_a);
    char auth[64];
    std::snprintf(auth, sizeof auth, "%s %s", cur().f_name1, cur().l_name1);
    set_field(cur().auth_name, auth);
}
