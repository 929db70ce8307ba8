// DAILY.DBF: the column table, the writer and the reader.
//
// Every column is described once, in kColumns, with where its bytes come
// from; the writer and the reader both walk that table. Two ways of filling
// a text column exist side by side, and the service relies on both:
//   padded  blanks, then the value from the first byte, cut at the width;
//   raw     exactly the width's bytes from the start of the record field,
//           zero terminator and whatever follows it included (a two-letter
//           state is "ON\0", an empty social security number nine zeros).
// A numeric column holds what a dBASE reader parses: its digits from the
// first byte and blanks after them, never a zero byte; the number columns
// filled from a record field (TRANS_ID, PHONE) load back without the blanks,
// so that the number read from a loaded record is the one stored (the
// transmission run's archive name reads TRANS_ID), and a record written in
// the earlier zero-padded form loads as the same number.
// Numbers in the header are little-endian and built byte by byte.
#include "ckorval/dbf.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/le.h"
#include "platform/safefile.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// One name for reading and writing, so both find the same file whatever
// case the directory spells it in.
constexpr const char* kDailyName = "DAILY.DBF";

enum class Src : uint8_t {
    Padded,   // record field, padded
    Raw,      // record field, raw
    Number,   // record field, padded; loaded without the blanks after it
    Date,     // the file date text; loads into the record field
    Type,     // type_acct, the character itself
    Setting,  // configuration setting, padded
    Flag,     // first character of a configuration setting
};

struct Column {
    const char* name;
    char type;
    uint8_t width;
    uint8_t dec;
    Src src;
    uint16_t field;    // offset of the record field (Padded, Raw, Date, Type)
    uint8_t cap;       // its capacity
    uint16_t setting;  // offset of the setting in DaySettings (Setting, Flag)
    uint8_t setting_cap;
};

#define FIELD(f) offsetof(trans_rec, f), sizeof(trans_rec::f), 0, 0
#define SETTING(s) 0, 0, offsetof(DaySettings, s), sizeof(DaySettings::s)

constexpr Column kColumns[kDbfColumns] = {
    {"MER_ID", 'C', 5, 0, Src::Setting, SETTING(mer_id)},
    {"SUB_ID", 'C', 5, 0, Src::Setting, SETTING(sub_id)},
    {"WA_ID", 'N', 6, 0, Src::Setting, SETTING(wa_id)},
    {"TRANS_ID", 'N', 5, 0, Src::Number, FIELD(trans_id)},
    {"ENTRY_DATE", 'D', 8, 0, Src::Date, FIELD(entry_date)},
    {"TYPE_ACCT", 'C', 1, 0, Src::Type, FIELD(type_acct)},
    {"COMP_NAME", 'C', 40, 0, Src::Padded, FIELD(comp_name)},
    {"F_NAME1", 'C', 20, 0, Src::Padded, FIELD(f_name1)},
    {"L_NAME1", 'C', 20, 0, Src::Padded, FIELD(l_name1)},
    {"F_NAME2", 'C', 20, 0, Src::Padded, FIELD(f_name2)},
    {"L_NAME2", 'C', 20, 0, Src::Padded, FIELD(l_name2)},
    {"ADDRESS", 'C', 40, 0, Src::Padded, FIELD(address)},
    {"CITY", 'C', 30, 0, Src::Padded, FIELD(city)},
    {"STATE", 'C', 3, 0, Src::Raw, FIELD(state)},
    {"ZIPCODE", 'C', 7, 0, Src::Raw, FIELD(zipcode)},
    {"PHONE", 'N', 10, 0, Src::Number, FIELD(phone)},
    {"AUTH_NAME", 'C', 40, 0, Src::Padded, FIELD(auth_name)},
    {"CK_DATE", 'D', 8, 0, Src::Date, FIELD(ck_date)},
    {"CK_NUMBER", 'C', 6, 0, Src::Padded, FIELD(ck_number)},
    {"CK_AMNT", 'N', 7, 2, Src::Padded, FIELD(ck_amnt)},
    {"CK_ABA", 'C', 9, 0, Src::Raw, FIELD(ck_aba)},
    {"CK_ACCT", 'C', 18, 0, Src::Padded, FIELD(ck_acct)},
    {"CK_MEMO", 'C', 40, 0, Src::Padded, FIELD(ck_memo)},
    {"CK_DLNUM", 'C', 28, 0, Src::Padded, FIELD(ck_dlnum)},
    {"CK_SSNUM", 'C', 9, 0, Src::Raw, FIELD(ck_ssnum)},
    {"CK_VERIFY", 'L', 1, 0, Src::Flag, SETTING(ck_verify)},
    {"CK_GUAR", 'L', 1, 0, Src::Flag, SETTING(ck_guar)},
    {"WA_CARD", 'N', 16, 0, Src::Padded, FIELD(wa_card)},
    {"ENTERED_BY", 'C', 3, 0, Src::Padded, FIELD(entered_by)},
    {"SYS1", 'C', 4, 0, Src::Padded, FIELD(sys1)},
    {"SYS2", 'C', 4, 0, Src::Padded, FIELD(sys2)},
};

#undef FIELD
#undef SETTING

constexpr bool from_setting(const Column& c) { return c.src == Src::Setting || c.src == Src::Flag; }

// The table must add up to the record length, and every column must fit the
// field or setting it is loaded into with a terminator (type_acct has none).
constexpr bool columns_fit() {
    size_t total = 1;  // the deletion flag
    for (const Column& c : kColumns) {
        total += c.width;
        if (c.src == Src::Type && (c.width != 1 || c.cap != 1)) return false;
        if (c.src != Src::Type && !from_setting(c) && c.cap < c.width + 1) return false;
        if (from_setting(c) && c.setting_cap < c.width + 1) return false;
        if (c.name[0] == 0 || std::char_traits<char>::length(c.name) > 10) return false;
    }
    return total == kDbfRecordLen;
}
static_assert(columns_fit(), "the DBF columns do not match the record");
static_assert(kDbfHeaderLen == 32 + 32 * kDbfColumns + 1);

constexpr size_t kHeaderCountOffset = 4;
constexpr size_t kHeaderLenOffset = 8;
constexpr size_t kRecordLenOffset = 10;

// The leading decimal number of a two-character piece of a date text.
uint8_t piece_value(const char* p) {
    int v = 0;
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) v = v * 10 + (p[i] - '0');
    return static_cast<uint8_t>(v);
}

// "MM/DD/YY" -> "YY  MMDD", the date form of both date columns.
void file_date_text(const char* entry_date, char out[8]) {
    const char text[8] = {entry_date[6], entry_date[7], ' ',           ' ',
                          entry_date[0], entry_date[1], entry_date[3], entry_date[4]};
    std::memcpy(out, text, 8);
}

const char* source_of(const trans_rec& e, const DaySettings& settings, const Column& c) {
    return from_setting(c) ? reinterpret_cast<const char*>(&settings) + c.setting
                           : reinterpret_cast<const char*>(&e) + c.field;
}

void build_header(uint8_t* h, const char* entry_date, int16_t records) {
    std::memset(h, 0, kDbfHeaderLen);
    h[0] = 3;
    h[1] = piece_value(entry_date + 6);
    h[2] = piece_value(entry_date + 0);
    h[3] = piece_value(entry_date + 3);
    plat::put_le32(h + kHeaderCountOffset, static_cast<uint32_t>(int32_t{records}));
    plat::put_le16(h + kHeaderLenOffset, kDbfHeaderLen);
    plat::put_le16(h + kRecordLenOffset, kDbfRecordLen);
    uint8_t* d = h + 32;
    for (const Column& c : kColumns) {
        std::memcpy(d, c.name, std::strlen(c.name));
        d[11] = static_cast<uint8_t>(c.type);
        d[16] = c.width;
        d[17] = c.dec;
        d += 32;
    }
    h[kDbfHeaderLen - 1] = 0x0D;
}

void build_record(const trans_rec& e, const DaySettings& settings, const char date[8], uint8_t* out) {
    out[0] = ' ';
    uint8_t* dst = out + 1;
    for (const Column& c : kColumns) {
        const char* s = source_of(e, settings, c);
        switch (c.src) {
            case Src::Padded:
            case Src::Number:
            case Src::Setting: {
                size_t limit = from_setting(c) ? c.setting_cap : c.cap;
                size_t n = strnlen(s, limit < c.width ? limit : c.width);
                std::memset(dst, ' ', c.width);
                std::memcpy(dst, s, n);
                break;
            }
            case Src::Raw:
                std::memcpy(dst, s, c.width);
                break;
            case Src::Date:
                std::memcpy(dst, date, 8);
                break;
            case Src::Type:
            case Src::Flag:
                dst[0] = static_cast<uint8_t>(s[0]);
                break;
        }
        dst += c.width;
    }
}

// Copies one loaded record into entry e and the settings it carries.
void load_record(const uint8_t* in, trans_rec& e, DaySettings& settings) {
    const uint8_t* src = in + 1;
    for (const Column& c : kColumns) {
        if (from_setting(c)) {
            char* setting = reinterpret_cast<char*>(&settings) + c.setting;
            std::memcpy(setting, src, c.width);
            setting[c.width] = 0;
        } else {
            char* f = reinterpret_cast<char*>(&e) + c.field;
            if (c.src == Src::Type) {
                f[0] = static_cast<char>(src[0]);
            } else {
                // The whole column, whatever the settings say now (STATE
                // included: the entry's width follows the country setting,
                // a stored record keeps the width it was stored with), so a
                // rewrite gives back the bytes that were read.
                std::memcpy(f, src, c.width);
                f[c.width] = 0;
                if (c.src == Src::Number)
                    for (size_t n = strnlen(f, c.width); n > 0 && f[n - 1] == ' '; --n) f[n - 1] = 0;
            }
        }
        src += c.width;
    }
}

// True when the header is one the reader accepts for a file of `size`
// bytes: version 3, at most 24 records, and the lengths adding up to the
// size. *records gets its record count.
bool header_fits(const uint8_t* header, off_t size, uint32_t* records) {
    *records = plat::get_le32(header + kHeaderCountOffset);
    const int64_t expected = int64_t{*records} * plat::get_le16(header + kRecordLenOffset) +
                             plat::get_le16(header + kHeaderLenOffset) + 1;
    return header[0] == 3 && *records <= kMaxTrans && size == expected;
}

DbfLoad load_from(int fd, Day& day) {
    uint8_t header[kDbfHeaderLen];
    if (!plat::read_exact(fd, header, sizeof header)) return DbfLoad::ReadError;
    struct stat st;
    if (::fstat(fd, &st) != 0) return DbfLoad::ReadError;
    uint32_t records = 0;
    if (!header_fits(header, st.st_size, &records)) return DbfLoad::Corrupt;
    day.records.reserve(records);
    for (uint32_t i = 1; i <= records; ++i) {
        uint8_t rec[kDbfRecordLen];
        if (!plat::read_exact(fd, rec, sizeof rec)) return DbfLoad::ReadError;
        load_record(rec, day.records.emplace_back(), day.settings);
    }
    return DbfLoad::Loaded;
}

// The settings the file writer puts into every record: the configuration's.
DaySettings current_settings() {
    DaySettings s;
    set_field(s.mer_id, mer_id);
    set_field(s.sub_id, sub_id);
    set_field(s.wa_id, wa_id);
    set_field(s.ck_verify, ck_verify);
    set_field(s.ck_guar, ck_guar);
    return s;
}

}  // namespace

Day load_dbf() {
    Day day;
    // Non-blocking, so that a FIFO or a device in the file's place cannot
    // stall the door before its session limits run; only a regular file is
    // read.
    int fd = plat::open_regular(plat::dos_path(kDailyName));
    if (fd < 0) {
        day.found = errno == ENOENT ? DbfLoad::NotFound : DbfLoad::ReadError;
        return day;
    }
    day.found = load_from(fd, day);
    ::close(fd);
    return day;
}

void take_day(const Day& day) {
    if (day.records.empty()) return;
    set_field(mer_id, day.settings.mer_id);
    set_field(sub_id, day.settings.sub_id);
    set_field(wa_id, day.settings.wa_id);
    set_field(ck_verify, day.settings.ck_verify);
    set_field(ck_guar, day.settings.ck_guar);
    for (size_t i = 0; i < day.records.size() && i < kMaxTrans; ++i) recbuff[i + 1] = day.records[i];
}

int dbf_record_count() {
    int fd = ::open(plat::dos_path(kDailyName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    uint8_t header[kDbfHeaderLen];
    struct stat st;
    int count = -1;
    uint32_t records = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && plat::read_exact(fd, header, sizeof header) &&
        header_fits(header, st.st_size, &records))
        count = static_cast<int>(records);
    ::close(fd);
    return count;
}

std::vector<uint8_t> build_dbf() {
    if (trans < 1 || trans > kMaxTrans) return {};
    numemp = trans;
    trans_rec& e = cur();
    set_field(e.trans_id, e.seq_no);
    apply_account_rule();
    char date[8];
    file_date_text(e.entry_date, date);
    const DaySettings settings = current_settings();

    std::vector<uint8_t> file(kDbfHeaderLen + size_t(numemp) * kDbfRecordLen + 1);
    build_header(file.data(), e.entry_date, numemp);
    for (int i = 1; i <= numemp; ++i)
        build_record(i == trans ? e : recbuff[i], settings, date,
                     file.data() + kDbfHeaderLen + size_t(i - 1) * kDbfRecordLen);
    file.back() = 0x1A;
    return file;
}

bool write_dbf() {
    std::vector<uint8_t> file = build_dbf();
    if (file.empty()) return false;
    if (!plat::write_file_atomic(plat::dos_path(kDailyName), file.data(), file.size(), 0600)) return false;
    recbuff[trans] = cur();  // the day now holds the entry
    return true;
}
