// Field validation of the check entry.
#include "ckorval/validate.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ckorval/checkform.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/strutil.h"
#include "doorkit/input.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// United States state codes, in the order they are tried.
constexpr const char* kStates[] = {"WA", "OR", "CA", "AK", "HI", "NV", "AZ", "UT", "ID", "MT", "WY", "CO", "NM", "TX",
                                   "OK", "KS", "NE", "SD", "ND", "MN", "IA", "MO", "AR", "LA", "MS", "AL", "IL", "WI",
                                   "MI", "IN", "OH", "KY", "TN", "GA", "FL", "SC", "NC", "VA", "WV", "PA", "MD", "DC",
                                   "DE", "NJ", "CT", "RI", "NY", "MA", "NH", "VT", "ME", "PR", "VI"};
// The 50 states plus DC, PR and VI; an entry added or dropped by accident stops the build.
static_assert(sizeof kStates / sizeof kStates[0] == 53);

// Area codes no caller can have.
constexpr const char* kBadAreaCodes[] = {"000", "111", "123", "222", "333", "444", "555", "666",
                                         "777", "888", "999", "900", "411", "911", "976"};

// With n = 0 the result is true, which lets ".50" pass as an amount without whole digits. A
// terminator within the n characters is no digit and ends the loop with false.
bool all_digits(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

}  // namespace

// Only the first character counts, in either case; an empty setting gives the Canadian form.
bool canadian_states() { return std::toupper(static_cast<unsigned char>(is_canadian[0])) != 'N'; }

int state_entry_length() { return canadian_states() ? 3 : 2; }

Verdict check_state() {
    if (canadian_states()) return Verdict::Accepted;
    for (const char* code : kStates)
        if (!std::strcmp(cur().state, code)) return Verdict::Accepted;
    show_file_at(11, 0, "states.msg");
    gotoxy_raw(23, 35);
    drop_typeahead();  // the caller reads the list before going on
    kit::pause();
    clear_bottom(1);
    return Verdict::Refused;
}

Verdict phone_check() {
    char area[4];
    std::snprintf(area, sizeof area, "%.3s", cur().phone);
    truncsp(area);
    for (const char* code : kBadAreaCodes)
        if (!std::strcmp(area, code)) return Verdict::Refused;
    return Verdict::Accepted;
}

Verdict check_route() {
    const char* aba = cur().ck_aba;
    int first = std::isdigit(static_cast<unsigned char>(aba[0])) ? aba[0] - '0' : 0;
    if (aba[0] == '0' && aba[1] == '0') return Verdict::Refused;
    if (first > 3) return Verdict::Refused;
    char sixth[2];
    strmid(sixth, aba, 6, 1);
    truncsp(sixth);
    return std::strcmp(sixth, "-") ? Verdict::Refused : Verdict::Accepted;
}

void pad_zeros(char* text) {
    size_t n = 0;
    while (text[n] == '0') ++n;
    // The ranges overlap, hence memmove; the added 1 carries the terminator along. "00120" becomes
    // "120", and "000" becomes empty.
    std::memmove(text, text + n, std::strlen(text + n) + 1);
}

bool split_name(const char* entry, char* first, size_t first_cap, char* last, size_t last_cap) {
    char e[256];
    std::snprintf(e, sizeof e, "%s", entry);
    truncsp(e);
    // The first blank that follows a non-blank character ends the first name.
    size_t f = 0;
    while (e[f] == ' ') ++f;
    while (e[f] && e[f] != ' ') ++f;
    // Skips exactly one blank: "JOHN Q PUBLIC" gives "JOHN" and "Q PUBLIC", while a second blank
    // between the words would stay at the front of the rest. A single word leaves the rest empty.
    const char* rest = e[f] ? e + f + 1 : e + f;
    char l[256];
    std::snprintf(l, sizeof l, "%s", rest);
    truncsp(l);
    // Both lengths are tested before either copy, so a refusal leaves both outputs untouched.
    if (f >= first_cap || std::strlen(l) >= last_cap) return false;
    std::memcpy(first, e, f);
    first[f] = 0;
    std::memcpy(last, l, std::strlen(l) + 1);
    return true;
}

bool phone_digits(const char* entry, char* out) {
    char digits[11];
    size_t n = 0;
    for (const char* p = entry; *p; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (n == 10) return false;
            digits[n++] = *p;
        } else if (!std::strchr(" -.()", *p)) {
            return false;
        }
    }
    if (n != 10) return false;
    std::memcpy(out, digits, 10);
    out[10] = 0;
    return true;
}

bool normalise_amount(const char* entry, char* out) {
    char a[16];
    strleft(a, entry, 7);
    truncsp(a);
    char* point = std::strchr(a, '.');
    if (!point) {
        std::strcat(a, ".00");
    } else {
        size_t decimals = std::strlen(point + 1);
        if (decimals == 0) std::strcat(a, "00");
        else if (decimals == 1) std::strcat(a, "0");
    }
    // Searched again because the point may only just have been appended. At most 7 characters plus
    // ".00" fit the 16 bytes of a.
    point = std::strchr(a, '.');
    size_t whole = static_cast<size_t>(point - a);
    // A second point fails here too: "1.2.3" leaves "2.3" after the first one, three characters
    // instead of two.
    if (whole > 4 || std::strlen(point + 1) != 2 || !all_digits(a, whole) || !all_digits(point + 1, 2)) return false;
    std::memcpy(out, a, std::strlen(a) + 1);
    return true;
}

bool normalise_typed_amount(const char* entry, char* out) {
    char a[16];
    std::snprintf(a, sizeof a, "%s", entry);
    truncsp(a);
    // Must come before normalise_amount, which would cut "1234.567" to "1234.56" and accept it.
    if (std::strlen(a) > 7) return false;
    size_t whole = 0, decimals = 0;
    bool point = false, nonzero = false;
    for (const char* p = a; *p; ++p) {
        if (*p == '.') {
            if (point) return false;
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(*p))) {
            ++(point ? decimals : whole);
            nonzero = nonzero || *p != '0';
        } else {
            return false;
        }
    }
    // nonzero also refuses an empty entry and a lone point, since neither holds a digit from 1 to
    // 9.
    if (whole > 4 || decimals > 2 || !nonzero) return false;
    return normalise_amount(a, out);
}

int account_refusals(const char* acct, const char* ck_number) {
    int refusals = std::strlen(acct) < 5 ? 1 : 0;
    const int16_t n = static_cast<int16_t>(std::strlen(ck_number));
    // An empty check number would equal the empty first and last parts of any account and count as
    // two refusals. With check number "5678", account "12345678" is refused once, for its ending.
    if (n > 0) {
        char part[32];
        if (!std::strcmp(strleft(part, acct, n), ck_number)) ++refusals;
        if (!std::strcmp(strright(part, acct, n), ck_number)) ++refusals;
    }
    return refusals;
}

bool compose_ssn(const char* entry, char* out) {
    char e[256];
    std::snprintf(e, sizeof e, "%s", entry);
    truncsp(e);
    size_t n = 0;
    for (const char* p = e; *p && n < 9; ++p)
        if (std::isdigit(static_cast<unsigned char>(*p))) out[n++] = *p;
    out[n] = 0;
    const size_t len = std::strlen(e);
    if (len == 9) return all_digits(e, 9);
    return len == 11 && e[3] == '-' && e[6] == '-' && all_digits(e, 3) && all_digits(e + 4, 2) && all_digits(e + 7, 4);
}

void city_prefill(const char* location, char* out, size_t cap) {
    size_t lead = 0;
    while (location[lead] == ',') ++lead;
    const char* comma = std::strchr(location + lead, ',');
    // The length runs from the start of location, not from lead, so leading commas are kept:
    // ",Toronto, ON" gives ",Toronto".
    size_t n = comma ? static_cast<size_t>(comma - location) : std::strlen(location);
    // Leaves room for the terminator; cap must be at least 1, as cap - 1 would wrap at 0.
    if (n >= cap) n = cap - 1;
    std::memcpy(out, location, n);
    out[n] = 0;
}
