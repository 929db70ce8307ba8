// KORVAL.LOG and the date texts.
#include "ckorval/datelog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "platform/sysio.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

constexpr const char* kLogName = "KORVAL.LOG";

// Local time of t; false when the system cannot convert it. TZ is read
// again on every call, so a changed zone takes effect at once.
bool local(time_t t, struct tm* tm) {
    ::tzset();
    return ::localtime_r(&t, tm) != nullptr;
}

template <size_t N>
std::string masked(const char (&f)[N]) {
    char out[N + 1];
    mask_secret(field_text(f).c_str(), out, sizeof out);
    return out;
}

// Only formats checked at compile time against their values reach here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void add_checked(std::string& s, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n > 0) s.append(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
}
#pragma GCC diagnostic pop

// Appends one formatted line of at most 255 bytes, the format checked at
// compile time.
template <class... Args>
void add(std::string& s, kit::printf_format<Args...> fmt, Args... args) {
    add_checked(s, fmt.str, args...);
}

// A heading line: a rule of 28 lines, the title, and the rest of 79 columns.
std::string rule(const char* title, size_t tail) {
    return std::string("^Ab^Ah"_a) + std::string(28, '\xC4') + "^Aw"_a + title + "^Ab"_a + std::string(tail, '\xC4') +
           "\r\n";
}

// The whole log record of the current transaction.
std::string log_record() {
    const trans_rec& r = cur();
    std::string s;
    s += "^Ah"_a + field_text(user_name) + "\r\n^ArPlaced the following order on :^Ay"_a + timestr(&now) + "\r\n";
    s += rule("Personal Information", 31);
    add(s, "^Ab               Name #1: ^Aw%s "_a, field_text(r.f_name1).c_str());
    add(s, "%s\r\n", field_text(r.l_name1).c_str());
    add(s, "^Ab               Name #2: ^Aw%s "_a, field_text(r.f_name2).c_str());
    add(s, "%s\r\n", field_text(r.l_name2).c_str());
    add(s, "^Ab          Company Name: ^Aw%s\r\n"_a, field_text(r.comp_name).c_str());
    add(s, "^Ab               Address: ^Aw%s\r\n"_a, field_text(r.address).c_str());
    add(s, "^Aw                        %s, "_a, field_text(r.city).c_str());
    add(s, "%s ", field_text(r.state).c_str());
    add(s, "%s\r\n", field_text(r.zipcode).c_str());
    add(s, "^Ab          Phone Number: ^Aw%s\r\n"_a, field_text(r.phone).c_str());
    add(s, "^Ab       Authorized Name: ^Aw%s\r\n"_a, field_text(r.auth_name).c_str());
    s += rule("Check Information", 34);
    add(s, "^Ab    Transaction Number: ^Aw%s \t"_a, field_text(r.trans_id).c_str());
    add(s, "^Ab\t  Account Type: ^Aw%c\r\n"_a, r.type_acct[0]);
    add(s, "^Ab          Check Number: ^Aw%s \t"_a, field_text(r.ck_number).c_str());
    add(s, "^Ab\t  Check Amount: ^Aw%s\r\n"_a, field_text(r.ck_amnt).c_str());
    add(s, "^Ab   Bank Routing Number: ^Aw%s \t"_a, field_text(r.ck_aba).c_str());
    add(s, "^AbAccount Number: ^Aw%s\r\n"_a, masked(r.ck_acct).c_str());
    add(s, "^Ab            Check Memo: ^Aw%s\r\n"_a, field_text(r.ck_memo).c_str());
    add(s, "^AbDrivers License Number: ^Aw%s\r\n"_a, masked(r.ck_dlnum).c_str());
    add(s, "^AbSocial Security Number: ^Aw%s\r\n^An"_a, masked(r.ck_ssnum).c_str());
    s += "^Ap^Al"_a;
    return s;
}

bool log_failed() {
    bprintf("ERROR WRITING LOG FILE");
    bputs("\r\n");
    return false;
}

}  // namespace

void mask_secret(const char* value, char* out, size_t out_size) {
    if (out_size == 0) return;
    size_t n = std::strlen(value);
    if (n > out_size - 1) n = out_size - 1;
    for (size_t i = 0; i < n; ++i) out[i] = n - i > 4 ? '*' : value[i];
    out[n] = 0;
}

namespace {

// Appends one whole record to the log. A link planted at its name is
// refused, never followed out of the door's directory. Appended in one
// write, so records of nodes finishing at once never interleave; a part
// that reached the file is taken back, so the next record never follows a
// torn one.
bool append_log(const std::string& record) {
    int fd = nopen(kLogName, O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND | O_KIT_NOLINK);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    bool ok = plat::write_all(fd, record.data(), record.size());
    if (!ok && plat::sys().ftruncate(fd, st.st_size) != 0) {
        // Nothing more can be done: the caller is told the log failed.
    }
    return ::close(fd) == 0 && ok;
}

}  // namespace

bool write_log(bool stamp) {
    if (stamp) now = plat::wall_time();
    return append_log(log_record()) ? true : log_failed();
}

bool log_notice(const std::string& text) {
    time_t t = plat::wall_time();
    return append_log("^Ar^Ah"_a + std::string(timestr(&t)) + "  " + text + "\r\n^An^Ap^Al"_a);
}

namespace {

char* timestr_of(const struct tm* tm) {
    static const char* const wday[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const mon[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char buf[64];
    if (!tm) {
        std::snprintf(buf, sizeof buf, "%s", "??? ??? 00 0000 00:00 am");
        return buf;
    }
    int hour = tm->tm_hour % 12;
    if (hour == 0) hour = 12;
    std::snprintf(buf, sizeof buf, "%s %s %02d %4d %02d:%02d %s", wday[tm->tm_wday], mon[tm->tm_mon], tm->tm_mday,
                  tm->tm_year + 1900, hour, tm->tm_min, tm->tm_hour < 12 ? "am" : "pm");
    return buf;
}

}  // namespace

char* timestr(const time_t* t) {
    struct tm tm;
    return timestr_of(local(*t, &tm) ? &tm : nullptr);
}

char* timestr_in_zone(const time_t* t, int minutes_east) {
    const time_t shifted = *t + static_cast<time_t>(minutes_east) * 60;
    struct tm tm;
    return timestr_of(::gmtime_r(&shifted, &tm));
}

char* unixtodstr(time_t t, char* buf) {
    struct tm tm;
    if (t == 0 || !local(t, &tm)) {
        std::memcpy(buf, "00/00/00", 9);
        return buf;
    }
    // Two digits, whatever the century: the text must fit its 9 bytes.
    int yy = (tm.tm_year % 100 + 100) % 100;
    char text[32];
    std::snprintf(text, sizeof text, "%02u/%02u/%02u", static_cast<unsigned>(tm.tm_mon + 1),
                  static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(yy));
    std::snprintf(buf, 9, "%.8s", text);
    return buf;
}
