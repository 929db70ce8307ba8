// Shared set-up for the tests of the day's file and the store: the settings
// of the golden fixture, file helpers and column access by the
// record offsets of the file layout.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ckorval/dbf.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "tests/support/transaction_fixture.h"

namespace dbftest {

// Record offsets and widths of the columns the tests look at.
struct Col {
    int offset;
    int width;
};
constexpr Col MER_ID{1, 5}, TRANS_ID{17, 5}, ENTRY_DATE{22, 8}, TYPE_ACCT{30, 1}, F_NAME1{71, 20}, L_NAME1{91, 20},
    STATE{221, 3}, PHONE{231, 10}, CK_DATE{281, 8}, CK_ABA{302, 9}, CK_SSNUM{397, 9}, WA_CARD{408, 16},
    ENTERED_BY{424, 3}, SYS1{427, 4}, SYS2{431, 4};

constexpr size_t kHeader = 1025, kRecord = 435;

inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The bytes of record i (1-based) of a file.
inline std::string record(const std::string& file, int i) {
    return file.substr(kHeader + size_t(i - 1) * kRecord, kRecord);
}
inline std::string column(const std::string& file, int i, Col c) {
    return record(file, i).substr(size_t(c.offset), size_t(c.width));
}

// The settings of the golden fixture.
inline void set_known_settings() {
    set_field(door::mer_id, "12345");
    set_field(door::sub_id, "S1");
    set_field(door::wa_id, "4321");
    set_field(door::ck_verify, "T");
    set_field(door::ck_guar, "F");
    set_field(door::is_canadian, "Y");
    door::is_prod = 1;
}

// The state read_sequence leaves for a session with number n: a new
// caller's entry, numbered n.
inline void start_session(int n) {
    cur() = trans_rec{};
    door::trans = static_cast<int16_t>(n);
    char num[16];
    std::snprintf(num, sizeof num, "%d", n);
    set_field(cur().seq_no, num);
}

// Stores records 1..n in DAILY.DBF, one write each as successive sessions
// do: first names FIRST, last names LAST1..LASTn, dates 11/21/94 on.
inline bool write_records(int n) {
    set_known_settings();
    for (int i = 1; i <= n; ++i) {
        start_session(i);
        const std::string last = "LAST" + std::to_string(i), date = "11/" + std::to_string(20 + i % 10) + "/94";
        test::sample_transaction(cur(), "FIRST", last, date);
        if (!write_dbf()) return false;
    }
    return true;
}

}  // namespace dbftest
