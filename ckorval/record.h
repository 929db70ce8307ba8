// The transaction record: one check transaction, byte-exact as the door has
// always held it. 27 fixed text fields named after the DAILY.DBF columns;
// every one but type_acct is zero-terminated and its capacity counts the
// zero. A value is copied in with its terminator only (set_field), so the
// bytes behind a shorter value keep what they held: the file writer copies
// those bytes into the raw columns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct trans_rec {
    char seq_no[5];
    char trans_id[7];
    char entry_date[9];
    char type_acct[1];
    char comp_name[41];
    char f_name1[21];
    char l_name1[21];
    char f_name2[21];
    char l_name2[21];
    char address[41];
    char city[31];
    char state[4];
    char zipcode[8];
    char phone[13];
    char auth_name[41];
    char ck_date[9];
    char ck_number[7];
    char ck_amnt[8];
    char ck_aba[10];
    char ck_acct[19];
    char ck_memo[41];
    char ck_dlnum[29];
    char ck_ssnum[10];
    char wa_card[17];
    char entered_by[4];
    char sys1[5];
    char sys2[5];
};
static_assert(sizeof(trans_rec) == 449, "a transaction record is 449 bytes");
static_assert(offsetof(trans_rec, sys2) == 444);

constexpr int kMaxTrans = 24;  // transactions a day; entry 0 is never used

namespace door {

// The day's transactions and the caller's own; reset with the rest of the
// door's state (reset_doorstate). Written by the plain names below, as
// doorstate.h does for the door's other values.
struct TransTable {
    trans_rec recbuff[kMaxTrans + 1]{};  // the day's records, 1 to the count loaded
    trans_rec entry{};                   // the caller's transaction, number trans; no load touches it
    int16_t trans = 0;                   // the caller's transaction number
    int16_t numemp = 0;                  // entries the file writer takes
};
extern TransTable table;

constinit inline auto& recbuff = table.recbuff;
constinit inline auto& trans = table.trans;
constinit inline auto& numemp = table.numemp;

}  // namespace door

// The caller's transaction: the entry the check fills in and the store
// writes as record trans.
inline trans_rec& cur() { return door::table.entry; }

// A field's text: at most its capacity, terminated or not, never read past
// the field.
template <size_t N>
std::string field_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Copies a value into a field with its terminator only; a value longer than
// the field is cut to the field's capacity.
template <size_t N>
void set_field(char (&field)[N], const char* value) {
    size_t n = std::strlen(value);
    if (n > N - 1) n = N - 1;
    std::memcpy(field, value, n);
    field[n] = 0;
}
