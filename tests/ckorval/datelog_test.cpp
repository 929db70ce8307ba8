// The date texts and the transaction log.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/datelog.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "platform/sysio.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"
#include "tests/support/transaction_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::FakeTerminal;
using test::printable;

// Sets TZ for the life of the object.
class Zone {
public:
    // The old value is copied before setenv, which may invalidate the pointer that getenv gave.
    // tzset then makes the C library use the new zone.
    explicit Zone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // A variable that was not set is removed again rather than set to an empty text, which would
    // be a different state for the tests that follow.
    ~Zone() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool had_;
    std::string old_;
};

// Seconds since 1970 of a UTC date and time.
time_t utc(int y, int mo, int d, int h, int mi) {
    // The fields start at zero, and tm counts years from 1900 and months from 0: March 2001 is
    // year 101, month 2. timegm takes them as UTC whatever TZ says, so the sample times do not
    // depend on a Zone.
    struct tm tm {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    return ::timegm(&tm);
}

TEST(DateTexts, TimestrTwelveHourClock) {
    // Must stay a named object: it holds the zone until the end of the test, while a temporary
    // would restore TZ at once.
    Zone z("UTC0");
    struct Case {
        time_t t;
        const char* text;
    } cases[] = {
        {utc(1994, 1, 3, 14, 5), "Mon Jan 03 1994 02:05 pm"},
        {utc(2024, 6, 1, 0, 0), "Sat Jun 01 2024 12:00 am"},  // midnight
        {utc(2024, 6, 1, 0, 30), "Sat Jun 01 2024 12:30 am"},
        {utc(2024, 6, 1, 12, 0), "Sat Jun 01 2024 12:00 pm"},  // noon
        {utc(2024, 6, 1, 12, 5), "Sat Jun 01 2024 12:05 pm"},
        {utc(2024, 6, 1, 11, 59), "Sat Jun 01 2024 11:59 am"},
        {utc(1999, 12, 31, 23, 59), "Fri Dec 31 1999 11:59 pm"},
        {utc(2001, 3, 5, 9, 7), "Mon Mar 05 2001 09:07 am"},
    };
    for (const Case& c : cases) EXPECT_STREQ(timestr(&c.t), c.text);
}

TEST(DateTexts, UnixtodstrTwoDigitYears) {
    Zone z("UTC0");
    struct Case {
        time_t t;
        const char* text;
    } cases[] = {
        {utc(2001, 3, 5, 12, 0), "03/05/01"},
        {utc(1999, 12, 31, 23, 59), "12/31/99"},
        {utc(2000, 1, 1, 0, 0), "01/01/00"},
        {utc(2150, 7, 4, 0, 0), "07/04/50"},  // never more than two digits
        {0, "00/00/00"},
    };
    for (const Case& c : cases) {
        char buf[16];
        // The filler makes stray writes visible. The text takes eight characters and a NUL,
        // indexes 0 to 8, so index 9 must still hold its x.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(unixtodstr(c.t, buf), buf);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[9], 'x') << "wrote past 9 bytes";
    }
}

TEST(DateTexts, LocalTimeFollowsTz) {
    // Toronto is five hours behind UTC on this day, since the zone's rule starts summer time on
    // the second Sunday of March, the 11th in 2001. The same moment therefore has two dates, which
    // catches a conversion that ignores TZ.
    const time_t t = utc(2001, 3, 5, 3, 30);  // 22:30 the day before in Toronto
    {
        Zone z("EST5EDT,M3.2.0,M11.1.0");
        char buf[9];
        EXPECT_STREQ(unixtodstr(t, buf), "03/04/01");
        EXPECT_STREQ(timestr(&t), "Sun Mar 04 2001 10:30 pm");
    }
    // Built only after the block above has put TZ back, so the two zones never overlap.
    Zone z("UTC0");
    EXPECT_STREQ(timestr(&t), "Mon Mar 05 2001 03:30 am");
}

TEST(MaskSecret, KeepsTheLastFour) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"123456789", "*****6789"}, {"1234", "1234"}, {"12", "12"}, {"", ""}, {"A1234567890123", "**********0123"},
    };
    // The length is kept: nine characters give five stars and the last four. A text of four
    // characters or fewer has nothing before its last four and comes back as it is.
    for (const Case& c : cases) {
        char out[32];
        mask_secret(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    char small[4];
    mask_secret("123456789", small, sizeof small);
    EXPECT_STREQ(small, "123");  // cut to the buffer, never beyond
}

// The logged transaction: number 3, the savings sample, and its caller.
void fill_transaction() {
    // The number 3 appears in the expected record as the 003 of ABC003, and the name is the
    // record's first line; changing either here means changing kRecord.
    trans = 3;
    test::fill_transaction(cur(), test::savings_transaction());
    std::snprintf(user_name, sizeof user_name, "%s", "John Caller");
}

// In "\1b" the octal escape ends at the letter, so this is byte 1 followed by b, not an escape
// character. The rules are filled so that each heading line is 79 columns wide: 28 + 20 + 31 for
// the first and 28 + 17 + 34 for the second.
const std::string kRecord = std::string(
                                "\1hJohn Caller\r\n\1rPlaced the following order on :\1ySun Mar 04 2001 10:30 pm\r\n"
                                "\1b\1h") +
                            std::string(28, '\xC4') + "\1wPersonal Information\1b" + std::string(31, '\xC4') + "\r\n" +
                            "\1b               Name #1: \1wJohn Caller\r\n"
                            "\1b               Name #2: \1w \r\n"
                            "\1b          Company Name: \1w\r\n"
                            "\1b               Address: \1w12 Main Street\r\n"
                            "\1w                        Toronto, ON M5V2T6\r\n"
                            "\1b          Phone Number: \1w4165551234\r\n"
                            "\1b       Authorized Name: \1w\r\n"
                            "\1b\1h" +
                            std::string(28, '\xC4') + "\1wCheck Information\1b" + std::string(34, '\xC4') + "\r\n" +
                            "\1b    Transaction Number: \1wABC003 \t"
                            "\1b\t  Account Type: \1wS\r\n"
                            "\1b          Check Number: \1w \t"
                            "\1b\t  Check Amount: \1w25.00\r\n"
                            "\1b   Bank Routing Number: \1w123456789 \t"
                            "\1bAccount Number: \1w********6789\r\n"
                            "\1b            Check Memo: \1wGold membership\r\n"
                            "\1bDrivers License Number: \1w*************1234\r\n"
                            "\1bSocial Security Number: \1w*****6789\r\n\1n"
                            "\1p\1l";

TEST(WriteLog, RecordBytesMaskedAndOwnerOnly) {
    Zone z("EST5EDT,M3.2.0,M11.1.0");
    test::TempBoard board;
    FakeTerminal term;
    // The clock is pinned so that the record's date is known in advance: 03:30 UTC on 5 March is
    // 10:30 pm on the 4th in this zone.
    term.wall_base = utc(2001, 3, 5, 3, 30);
    term.time_ms = 0;
    fill_transaction();
    EXPECT_TRUE(write_log());
    // write_log puts the time it used in now; it must be the pinned one.
    EXPECT_EQ(now, term.wall_base);
    const std::string log = board.read_file("KORVAL.LOG");
    EXPECT_EQ(printable(log), printable(kRecord));
    struct stat st;
    ASSERT_EQ(::stat("KORVAL.LOG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The next record follows at once, with nothing in between.
    write_log();
    EXPECT_EQ(board.read_file("KORVAL.LOG"), kRecord + kRecord);
    // The line end in the search text matters. The routing number has the same digits and is
    // written in full, but a blank and a tab follow it, so this finds only an unmasked number at
    // the end of a line.
    EXPECT_EQ(log.find("123456789\r\n"), std::string::npos);
}

// A log that cannot be written is reported to the caller and the session
// goes on (the check is stored; its posting and counter still follow); a
// record is in the log whole or not at all.
int writes;
// Read by write_fails, which is installed as a plain function pointer and so can take its orders
// only from globals.
bool part_first;  // the first write gets half of it onto the disk
// Stands in for the system's write. With part_first the first call really stores half the bytes
// and reports that count, which is not an error, so the caller has to try the rest and then meets
// the full disk. Every other call fails with ENOSPC.
ssize_t write_fails(int fd, const void* buf, size_t len) {
    if (++writes == 1 && part_first) return ::write(fd, buf, len / 2);
    errno = ENOSPC;
    return -1;
}

TEST(WriteLog, FailedWriteIsShownAndLeavesNoTornRecord) {
    struct Case {
        const char* what;
        bool directory;   // a folder at the log's name
        bool part_first;  // else the disk is full at once
    } cases[] = {
        {"folder at its name", true, false},
        {"disk full at once", false, false},
        {"short write, then disk full", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempBoard board;
        FakeTerminal term;
        fill_transaction();
        std::string before;
        if (c.directory) {
            ASSERT_EQ(::mkdir("KORVAL.LOG", 0700), 0);  // cannot be opened for writing, even by root
        } else {
            // The good record gives the failed write something to damage. It has to be stored
            // before the failing write is installed.
            EXPECT_TRUE(write_log());  // one good record first
            before = board.read_file("KORVAL.LOG");
            // The counter is a global, so it restarts for each case; otherwise the short write
            // would not happen on the first call.
            writes = 0;
            part_first = c.part_first;
            plat::sys().write = write_fails;
        }
        // Starts as true, so the false expected below can come only from write_log. The -1 on the
        // next line shows that the failure did not end the session.
        bool ok = true;
        EXPECT_EQ(test::run_to_exit([&] { ok = write_log(); }), -1);
        plat::reset_sys();
        EXPECT_FALSE(ok);
        EXPECT_NE(term.output.find("ERROR WRITING LOG FILE"), std::string::npos);
        if (!c.directory) {
            // After the short write half a record was already on the disk, so equality here means
            // that it was taken off again.
            EXPECT_EQ(board.read_file("KORVAL.LOG"), before);
        }
    }
}

TEST(WriteLog, ViewerPausesAfterEachRecord) {
    test::TempBoard board;
    FakeTerminal term;
    user_misc = 3;
    fill_transaction();
    write_log();
    write_log();
    term.clear();
    // Two keys for two records, one for each pause.
    term.type("xx");
    char name[] = "KORVAL.LOG";
    printfile(name);
    size_t first = term.output.find("[Hit a key]");
    ASSERT_NE(first, std::string::npos);
    // The search starts one character further on, so it cannot find the first pause again.
    EXPECT_NE(term.output.find("[Hit a key]", first + 1), std::string::npos);
    EXPECT_NE(term.output.find("Placed the following order on"), std::string::npos);
}

}  // namespace
