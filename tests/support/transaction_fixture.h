// Sample transactions for the tests and the benchmarks: one filler that
// copies a set of values into a transaction record, and the samples the
// suites know by their bytes. Header only, so the benchmarks use it without
// the test library.
#pragma once
#include <optional>
#include <string>

#include "ckorval/record.h"

namespace test {

// Values for a record's fields. A field left without a value keeps the bytes
// it held, as a session leaves the fields it never asked for; the day's file
// shows those bytes, so a sample names only the fields it means to set.
struct TransactionValues {
    using V = std::optional<std::string>;
    V seq_no, trans_id, entry_date;
    char type_acct = 0;  // 0 keeps it
    V comp_name, f_name1, l_name1, f_name2, l_name2, address, city, state, zipcode, phone, auth_name;
    V ck_date, ck_number, ck_amnt, ck_aba, ck_acct, ck_memo, ck_dlnum, ck_ssnum;
};

// Copies each value into its field (set_field: cut to the field, the bytes
// behind a shorter value kept).
inline void fill_transaction(trans_rec& r, const TransactionValues& v) {
    auto put = [](auto& field, const TransactionValues::V& value) {
        if (value) set_field(field, value->c_str());
    };
    put(r.seq_no, v.seq_no);
    put(r.trans_id, v.trans_id);
    put(r.entry_date, v.entry_date);
    if (v.type_acct) r.type_acct[0] = v.type_acct;
    put(r.comp_name, v.comp_name);
    put(r.f_name1, v.f_name1);
    put(r.l_name1, v.l_name1);
    put(r.f_name2, v.f_name2);
    put(r.l_name2, v.l_name2);
    put(r.address, v.address);
    put(r.city, v.city);
    put(r.state, v.state);
    put(r.zipcode, v.zipcode);
    put(r.phone, v.phone);
    put(r.auth_name, v.auth_name);
    put(r.ck_date, v.ck_date);
    put(r.ck_number, v.ck_number);
    put(r.ck_amnt, v.ck_amnt);
    put(r.ck_aba, v.ck_aba);
    put(r.ck_acct, v.ck_acct);
    put(r.ck_memo, v.ck_memo);
    put(r.ck_dlnum, v.ck_dlnum);
    put(r.ck_ssnum, v.ck_ssnum);
}

// A checking transaction in capitals as the session leaves it before the
// store: the golden day's file's with the defaults. The check is dated and
// entered on date, and signed by the caller. Sequence, transaction number,
// company and social security number are left as they are.
inline TransactionValues checking_transaction(const std::string& first = "JOHN", const std::string& last = "CALLER",
                                              const std::string& date = "11/24/94") {
    return {.entry_date = date,
            .type_acct = 'C',
            .f_name1 = first,
            .l_name1 = last,
            .f_name2 = "MARY",
            .l_name2 = "CALLER",
            .address = "12 MAIN STREET",
            .city = "TORONTO",
            .state = "ON",
            .zipcode = "M5V 2T6",
            .phone = "4165551234",
            .auth_name = first + " " + last,
            .ck_date = date,
            .ck_number = "1001",
            .ck_amnt = "25.00",
            .ck_aba = "12345-678",
            .ck_acct = "000123456789",
            .ck_memo = "ORDER 42 WIDGETS",
            .ck_dlnum = "ON-A1234-56789"};
}

// Fills r with checking_transaction(first, last, date).
inline void sample_transaction(trans_rec& r, const std::string& first = "JOHN", const std::string& last = "CALLER",
                               const std::string& date = "11/24/94") {
    fill_transaction(r, checking_transaction(first, last, date));
}

// The checking transaction of caller "Pat Buyer", session number n, entered
// and dated 01/03/94, every field filled but the company.
inline TransactionValues buyer_transaction(int n) {
    const std::string seq = std::to_string(n);
    return {.seq_no = seq,
            .trans_id = seq,
            .entry_date = "01/03/94",
            .type_acct = 'C',
            .f_name1 = "Pat",
            .l_name1 = "Buyer",
            .f_name2 = "Lee",
            .l_name2 = "Buyer",
            .address = "12 Main Street",
            .city = "Toronto",
            .state = "ON",
            .zipcode = "M5V 2T6",
            .phone = "4165551234",
            .auth_name = "Pat Buyer",
            .ck_date = "01/03/94",
            .ck_number = "1001",
            .ck_amnt = "25.00",
            .ck_aba = "12345-678",
            .ck_acct = "000123456789",
            .ck_memo = "Gold membership",
            .ck_dlnum = "ON-B1234-56789-01234",
            .ck_ssnum = "046454286"};
}

// A savings transaction of caller "John Caller" in mixed case as check entry
// leaves it: no second name, company, authorized name or check number.
// Sequence and dates are left as they are.
inline TransactionValues savings_transaction() {
    return {.trans_id = "ABC003",
            .type_acct = 'S',
            .comp_name = "",
            .f_name1 = "John",
            .l_name1 = "Caller",
            .f_name2 = "",
            .l_name2 = "",
            .address = "12 Main Street",
            .city = "Toronto",
            .state = "ON",
            .zipcode = "M5V2T6",
            .phone = "4165551234",
            .auth_name = "",
            .ck_number = "",
            .ck_amnt = "25.00",
            .ck_aba = "123456789",
            .ck_acct = "000123456789",
            .ck_memo = "Gold membership",
            .ck_dlnum = "C1234-56789-01234",
            .ck_ssnum = "123456789"};
}

}  // namespace test
