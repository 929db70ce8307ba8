// The check on the screen. The template is built once from its pieces, in
// code page 437 box characters on a cyan background: top and left edges
// bright white, right and bottom edges black, the amount box bright blue,
// the underline, "Dollars" and the magnetic-ink symbols dark grey.
#include "ckorval/checkform.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }

const std::string kLeft = "^An^Ah^A6"_a;          // bright white edge
const std::string kRight = "^An^Ak^A6\xB3^A0"_a;  // black right edge
const std::string kBox = "^An^Ah^Ab^A6"_a;        // bright blue amount box
const std::string kGrey = "^An^Ah^Ak^A6"_a;       // dark grey ink

std::string build_line(int row) {
    const std::string nl = "\r\n";
    switch (row) {
        case 1:
            return kLeft + "\xDA" + rep('\xC4', 77) + "^An^Ak^A6\xBF^A0"_a;
        case 2:
        case 3:
        case 4:
        case 9:
            return nl + kLeft + "\xB3" + rep(' ', 77) + kRight;
        case 5:
            return nl + kLeft + "\xB3" + rep(' ', 58) + kBox + "\xDA" + rep('\xC4', 14) + "\xBF   " + kRight;
        case 6:
            return nl + kLeft + "\xB3Pay to" + rep(' ', 51) + "^An^Ak^A6$"_a + kBox + "\xB3" + rep(' ', 14) +
                   "\xB3   " + kRight;
        case 7:
            return nl + kLeft + "\xB3the order of:" + rep(' ', 45) + kBox + "\xC0" + rep('\xC4', 14) + "\xD9   " +
                   kRight;
        case 8:
            return nl + kLeft + "\xB3 " + kGrey + rep('_', 48) + "Dollars" + rep(' ', 21) + kRight;
        case 10:
            return nl + kLeft + "\xB3" + kGrey + "\xDE|" + rep(' ', 9) + "\xDE|" + rep(' ', 21) + "\xBA\xFE" +
                   rep(' ', 41) + kRight;
        case 11:
            return nl + kLeft + "\xC0^An^Ak^A6"_a + rep('\xC4', 77) + "\xD9^An"_a;
        default:
            return {};
    }
}

// The visible length of a field as the kit counts it.
int len(const char* field) { return bstrlen(field); }

}  // namespace

const char* check_template_line(int row) {
    static const std::string lines[12] = {{},
                                          build_line(1),
                                          build_line(2),
                                          build_line(3),
                                          build_line(4),
                                          build_line(5),
                                          build_line(6),
                                          build_line(7),
                                          build_line(8),
                                          build_line(9),
                                          build_line(10),
                                          build_line(11)};
    return row >= 1 && row <= 11 ? lines[row].c_str() : "";
}

void draw_check() {
    for (int row = 1; row <= 11; ++row) bprintf("%s", check_template_line(row));
}

void blank_at(int row, int col, int n) {
    static const std::string spaces = rep(' ', 80);
    if (n < 0) n = 0;
    if (n > 80) n = 80;
    gotoxy_raw(row, col);
    bprintf("^A6%.*s"_a, n, spaces.c_str());
    gotoxy_raw(row, col);
}

void show_payee() {
    gotoxy_raw(7, 16);
    bprintf("^A6^Ak%s"_a, pay_to);
}

void show_ck_date() {
    gotoxy_raw(3, 60);
    bprintf("^A6^Ak%s"_a, cur().ck_date);
}

void show_name_line1(int row) {
    blank_at(row, 2, 41);
    if (row == 2) bprintf("^A6^Ak%s %s"_a, cur().f_name1, cur().l_name1);
    else bprintf("^An^A6^Ak%s %s"_a, cur().f_name1, cur().l_name1);
}

void show_name_line2() {
    gotoxy_raw(3, 2);
    bprintf("^An^A6^Ak%s %s"_a, cur().f_name2, cur().l_name2);
}

void show_or() {
    gotoxy_raw(2, len(cur().f_name1) + len(cur().l_name1) + 3);
    bputs("^A6^Aw^Ah or"_a);
}

void show_comp_name() {
    blank_at(2, 2, 40);
    bprintf("^A6^Ak%s"_a, cur().comp_name);
}

void show_by() {
    gotoxy_raw(2, len(cur().comp_name) + 2);
    bputs("^A6^Aw^Ah by"_a);
}

int phone_col() {
    if (cur().type_acct[0] == 'B') return len(cur().comp_name) + 7;
    return len(cur().f_name1) + len(cur().l_name1) + 16;
}

void show_phone(int blanks) {
    blank_at(2, phone_col(), blanks);
    bprintf("^An^A6^Aw^AhPhone:^An^A6^Ak%s"_a, cur().phone);
}

// "CK# " and six digits reach column 79, the check's right edge, which the
// six blanks of the place do not: the place is blanked over the value's
// whole width and the edge drawn again, so a shorter number leaves no digit
// of a longer one.
void blank_ck_number() {
    blank_at(3, 70, 9);
    gotoxy_raw(3, 79);
    bprintf("%s", kRight.c_str());
}

void show_ck_number() {
    blank_ck_number();
    gotoxy_raw(3, 70);
    bprintf("^An^A6^Ak^Aw^AhCK# ^An^A6^Ak%s"_a, cur().ck_number);
}

void show_address() {
    blank_at(4, 2, 41);
    bprintf("^An^A6^Ak%s"_a, cur().address);
}

void show_city() {
    blank_at(5, 2, 30);
    bprintf("^An^A6^Ak%s, "_a, cur().city);
}

// A city of up to 30 characters puts the state and postal code as far as
// column 46; the city's own blanking reaches column 31.
void clear_city_tail() { blank_at(5, 32, 15); }

// The name line's blanking reaches column 42; the "or" and the telephone
// behind a longer name stand further right.
void clear_row2_tail() { blank_at(2, 43, 36); }

// Blanked over the state's full capacity, so a two-letter state written
// over a three-letter one leaves nothing of it.
void show_state() {
    blank_at(5, len(cur().city) + 4, 3);
    bprintf("^An^A6^Ak%s"_a, cur().state);
}

void show_zipcode() {
    blank_at(5, len(cur().city) + 8, 6);
    bprintf("^An^A6^Ak%s  "_a, cur().zipcode);
}

void show_amount() {
    blank_at(6, 61, 7);
    bprintf("^An^A6^Ak%s"_a, cur().ck_amnt);
}

void show_aba() {
    blank_at(10, 4, 9);
    bprintf("^An^A6^Ak%s"_a, cur().ck_aba);
}

void show_acct() {
    blank_at(10, 18, 18);
    bprintf("^An^A6^Ak%s"_a, cur().ck_acct);
}

void fill_check() {
    const char* a = cur().ck_amnt;
    char dollars[sizeof cur().ck_amnt];
    char cents[sizeof cur().ck_amnt];
    strleft(dollars, a, static_cast<int16_t>(static_cast<int>(std::strlen(a)) - 3));
    strright(cents, a, 2);
    char written_amount[80];
    std::snprintf(written_amount, sizeof written_amount, "%s Dollars and %s/100s", dollars, cents);
    // The underline is drawn again first, so a shorter amount line leaves
    // nothing of a longer one behind it. The line itself starts from the
    // normal attribute: the underline's high intensity would turn its
    // black into dark grey.
    gotoxy_raw(8, 3);
    bprintf("%s", (kGrey + rep('_', 48)).c_str());
    gotoxy_raw(8, 3);
    bprintf("^An^A6^Ak%s"_a, written_amount);
}

namespace {

// What the prompt area shows and where the caller answers, for drawing the
// screen again: the information panel, the last prompt file and its place,
// the field being typed in (row 0: none).
struct PromptArea {
    bool panel = false;
    char prompt[16] = {};
    int prompt_row = 0, prompt_col = 0;
    int field_row = 0, field_col = 0;
} g_area;

}  // namespace

void note_field(int row, int col) {
    g_area.field_row = row;
    g_area.field_col = col;
}

void forget_screen() { g_area = PromptArea{}; }

void redraw_check_screen() {
    const trans_rec& r = cur();
    bputs("^An"_a);
    cls();
    draw_check();
    show_payee();
    show_ck_date();
    if (r.type_acct[0] == 'B') {
        if (r.comp_name[0]) {
            show_comp_name();
            show_by();
        }
        if (r.f_name1[0]) show_name_line1(3);
    } else {
        if (r.f_name1[0]) show_name_line1(2);
        if (r.f_name2[0]) {
            show_or();
            show_name_line2();
        }
    }
    if (r.phone[0]) show_phone(0);
    if (r.ck_number[0]) show_ck_number();
    if (r.address[0]) show_address();
    if (r.city[0]) show_city();
    if (r.state[0]) show_state();
    if (r.zipcode[0]) show_zipcode();
    if (r.ck_amnt[0]) {
        show_amount();
        fill_check();
    }
    if (r.ck_aba[0]) show_aba();
    if (r.ck_acct[0]) show_acct();
    const PromptArea area = g_area;
    if (area.panel) display_ktr();
    if (area.prompt[0]) show_file_at(area.prompt_row, area.prompt_col, area.prompt);
    g_area = area;
    if (area.field_row) gotoxy_raw(area.field_row, area.field_col);
}

void clear_bottom(int16_t flag) {
    static const std::string row = rep(' ', 79);
    g_area.panel = flag != 0;
    g_area.prompt[0] = 0;
    lncntr = 0;
    gotoxy_raw(12, 0);
    bputs(("^An"_a + row + "\r\n ").c_str());
    for (int i = 0; i < 10; ++i) bputs((row + "\r\n").c_str());
    if (flag) display_ktr();
    gotoxy_raw(12, 0);
}

void display_ktr() {
    lncntr = 0;
    show_file_at(17, 0, "KTRINFO.MSG");
}

void show_file_at(int row, int col, const char* name) {
    if (std::strcmp(name, "KTRINFO.MSG") != 0 && std::strlen(name) < sizeof g_area.prompt) {
        std::snprintf(g_area.prompt, sizeof g_area.prompt, "%s", name);
        g_area.prompt_row = row;
        g_area.prompt_col = col;
    }
    gotoxy_raw(row, col);
    show_file(name);
}
