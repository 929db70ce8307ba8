// The tests and transformations of the values a caller types on the check.
// The routines read and write the current transaction entry.
#pragma once
#include <cstddef>
#include <cstdint>

// The state field follows the Canadian form (up to three characters, any
// value) unless the setting is_canadian is "N": then two letters from the
// United States table. This is the Canadian build, so a setting that is
// neither "Y" nor "N" is taken as the Canadian one.
bool canadian_states();
int state_entry_length();  // 3 Canadian, 2 United States

// What a field test decided about the current entry's value.
enum class Verdict { Accepted, Refused };

// Tests `state`. A refusal is shown: "states.msg" at (11,0), a pause at
// (23,35), and the cleared prompt area with the panel.
Verdict check_state();
// Refuses `phone` when its first three characters are a refused area code.
Verdict phone_check();
// Refuses `ck_aba` when it does not have the form of a routing number:
// first two characters "00", first digit above 3, or no dash at
// character 6.
Verdict check_route();
// Removes the leading zeros of text in place.
void pad_zeros(char* text);

// Splits a name line into the first word (leading blanks stay) and the
// rest, both without trailing blanks. False, with nothing written, when a
// part does not fit its field (first_cap and last_cap count the terminator).
bool split_name(const char* entry, char* first, size_t first_cap, char* last, size_t last_cap);

// A telephone entry: exactly ten digits (area code, exchange, line) and
// otherwise only the separators people type between them (blanks, "-",
// ".", parentheses). True with the ten digits in out (at least 11 bytes);
// false, with nothing written, for anything else.
bool phone_digits(const char* entry, char* out);

// Amount normalisation: at most the first 7 characters, trailing blanks
// removed, then a point and two decimals made up ("125" -> "125.00",
// "125.5" -> "125.50", ".5" -> ".50"). False when the result is no amount
// of at most four digits, a point and two digits: it would not fit ck_amnt
// or not be a number. An amount is never cut. out holds at least 8 bytes.
bool normalise_amount(const char* entry, char* out);

// An amount the caller typed: digits with at most one decimal point, at
// most four digits before it and two after, and not zero. Normalised into
// out as normalise_amount does ("35.5" -> "35.50", "35" -> "35.00"). False,
// with nothing written, for any other entry: it is refused, never cut or
// rounded. out holds at least 8 bytes.
bool normalise_typed_amount(const char* entry, char* out);

// Tests of an account number (after pad_zeros) in checking and business
// checking: how many of the three tests refuse it (shorter than 5; begins
// with the check number; ends with the check number).
int account_refusals(const char* acct, const char* ck_number);

// The social security number as stored: the nine digits of an entry typed
// as 123456789 or as 123-45-6789. False when the entry is neither; out then
// holds the entry's digits, at most nine. out holds at least 10 bytes.
bool compose_ssn(const char* entry, char* out);

// The city offered for editing: the user's location up to its first comma
// that is not at its very start.
void city_prefill(const char* location, char* out, size_t cap);
