// libFuzzer target: DAILY.DBF made of arbitrary bytes. The input is written
// as the day's file into a scratch directory and loaded the way every
// session and transmission run loads it; whatever it held, no loaded field
// may end outside its capacity. When records were loaded, the file is then
// rewritten from them as the next session would, and a second load and
// rewrite of that file must give the same bytes again: what the writer
// makes, the reader takes back unchanged. Every numeric column written holds
// what a dBASE reader parses (no zero byte; blanks after the digits) when
// the value it was written from is a number or empty.
//
// The door reads DAILY.DBF in its current directory, so each input is run
// inside the scratch directory and the fuzzer's own directory is taken back
// before the input ends (and before a finding aborts): corpus and artifact
// paths given relative to where the fuzzer started keep working.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "ckorval/dbf.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

std::string g_dir;
int g_home = -1;  // the directory the fuzzer was started in

// Back to the fuzzer's directory, so that libFuzzer writes the input there,
// leaving no scratch file behind.
[[noreturn]] void fail() {
    if (g_home >= 0 && ::fchdir(g_home) != 0) std::_Exit(2);
    ::unlink((g_dir + "/DAILY.DBF").c_str());
    ::rmdir(g_dir.c_str());
    std::abort();
}

// Runs the input's work inside the scratch directory.
struct InScratch {
    InScratch() {
        if (::chdir(g_dir.c_str()) != 0) fail();
    }
    ~InScratch() {
        if (::fchdir(g_home) != 0) std::abort();
    }
};

// Removes the scratch directory when the fuzzer ends.
struct Cleanup {
    ~Cleanup() {
        if (g_dir.empty()) return;
        ::unlink((g_dir + "/DAILY.DBF").c_str());
        ::rmdir(g_dir.c_str());
    }
} g_cleanup;

void put_daily(const uint8_t* data, size_t size) {
    FILE* f = std::fopen("DAILY.DBF", "wb");
    if (!f) fail();
    if (size && std::fwrite(data, 1, size, f) != size) fail();
    if (std::fclose(f) != 0) fail();
}

template <size_t N>
void check_terminated(const char (&field)[N]) {
    if (strnlen(field, N) >= N) fail();
}

void check_loaded(int count) {
    if (count < 0 || count > kMaxTrans) fail();
    for (int i = 1; i <= count; ++i) {
        const trans_rec& r = recbuff[i];
        check_terminated(r.trans_id);
        check_terminated(r.entry_date);
        check_terminated(r.comp_name);
        check_terminated(r.state);
        check_terminated(r.phone);
        check_terminated(r.ck_date);
        check_terminated(r.ck_amnt);
        check_terminated(r.ck_ssnum);
        check_terminated(r.wa_card);
        check_terminated(r.sys2);
    }
    check_terminated(mer_id);
    check_terminated(sub_id);
    check_terminated(wa_id);
    check_terminated(ck_verify);
    check_terminated(ck_guar);
}

// A numeric column as a dBASE reader parses it: blanks around an optional
// sign and digits with at most one point, or blanks alone (no value).
bool number_readable(const char* p, size_t n) {
    size_t i = 0, digits = 0, points = 0;
    while (i < n && p[i] == ' ') ++i;
    if (i < n && (p[i] == '-' || p[i] == '+')) ++i;
    for (; i < n && p[i] != ' '; ++i) {
        if (p[i] >= '0' && p[i] <= '9') ++digits;
        else if (p[i] == '.' && points++ == 0) continue;
        else return false;
    }
    while (i < n && p[i] == ' ') ++i;
    return i == n && (digits > 0 || points == 0);
}

// The numeric columns: offset in the record, width, and the value each is
// written from (a record field, or a setting loaded from the last record).
struct NumberColumn {
    size_t offset, width;
    const char* (*value)(const trans_rec& r);
};
const NumberColumn kNumbers[] = {
    {11, 6, [](const trans_rec&) -> const char* { return wa_id; }},
    {17, 5, [](const trans_rec& r) -> const char* { return r.trans_id; }},
    {231, 10, [](const trans_rec& r) -> const char* { return r.phone; }},
    {295, 7, [](const trans_rec& r) -> const char* { return r.ck_amnt; }},
    {408, 16, [](const trans_rec& r) -> const char* { return r.wa_card; }},
};

void check_numbers_readable(const std::vector<uint8_t>& file, int count) {
    for (int i = 1; i <= count; ++i) {
        const char* rec = reinterpret_cast<const char*>(file.data()) + kDbfHeaderLen + size_t(i - 1) * kDbfRecordLen;
        for (const NumberColumn& c : kNumbers) {
            const char* col = rec + c.offset;
            if (std::memchr(col, 0, c.width)) fail();
            const char* v = c.value(recbuff[i]);
            if (number_readable(v, strnlen(v, c.width)) && !number_readable(col, c.width)) fail();
        }
    }
}

// Loads the file in the scratch directory with is_canadian as given and
// rewrites it from the loaded records, the last one as the current entry
// with a session's date. Empty when nothing was loaded.
std::vector<uint8_t> load_and_rebuild(bool canadian) {
    reset_doorstate();
    set_field(is_canadian, canadian ? "Y" : "N");
    is_prod = 1;
    const Day day = load_dbf();
    take_day(day);
    const int count = static_cast<int>(day.records.size());
    check_loaded(count);
    if (count == 0) return {};
    trans = static_cast<int16_t>(count);
    cur() = recbuff[count];
    set_field(cur().seq_no, "1");
    set_field(cur().entry_date, "11/24/94");
    std::vector<uint8_t> file = build_dbf();
    if (file.size() != kDbfHeaderLen + size_t(count) * kDbfRecordLen + 1) fail();
    check_numbers_readable(file, count);
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/dbffuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_dir = tmpl;
        g_home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (g_home < 0) std::abort();
    }
    InScratch scratch;
    // The update year's low bit picks the country, which decides how STATE
    // loads.
    const bool canadian = size > 1 && (data[1] & 1);
    put_daily(data, size);
    const std::vector<uint8_t> first = load_and_rebuild(canadian);
    if (first.empty()) return 0;

    put_daily(first.data(), first.size());
    const std::vector<uint8_t> second = load_and_rebuild(canadian);
    if (second != first) fail();
    return 0;
}
