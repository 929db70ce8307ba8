// The day at a glance: the last transmission run read from QUVSEND.LOG, the
// day's first check from KORVAL.LOG, and a stored day shown without a secret.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ckorval/datelog.h"
#include "ckorval/daystatus.h"
#include "ckorval/dbf.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "tests/ckorval/dbf_fixture.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace {

// The first test feeds strings to last_run_from_send_log and checks the result, time and line
// count it derives for the latest run alone. The second builds a day on a temporary board through
// the real writers, write_dbf and write_log, then has read_day_status gather it back from the
// files. Both pass the resulting DayStatus to status_text and status_json, so the readable and the
// JSON form are held to the same facts. The later reads in the second test depend on files
// replaced just before them.
const std::string kStart = "Start Time-----------------[Fri Jan 01 2027 03:15 am] \r\n";
const std::string kCount = "Transactions Sent----------[4] \r\n";
// One minute after the start, so a run dated by its end instead of its start fails the comparison
// with 03:15.
const std::string kEnd = "End Time-------------------[Fri Jan 01 2027 03:16 am] \r\n";
const std::string kStart2 = "Start Time-----------------[Sat Jan 02 2027 03:15 am] \r\n";

TEST(LastRun, ReadFromTheSendLog) {
    // An empty time means the run's lines gave none; lines counts what is kept of the last run,
    // not of the whole log.
    struct Case {
        const char* what;
        std::string log;
        const char* result;
        const char* time;
        size_t lines;
    };
    // Most logs open with a complete successful run, which must not lend its result, time or lines
    // to the one after it. For example, the refusal after a success has four lines in all, yet
    // gives "failed", the refusal's own time and a count of 1. A start with no later outcome is
    // neither sent nor failed.
    const Case cases[] = {
        {"a run that sent", kStart + kCount + kEnd, "sent", "Fri Jan 01 2027 03:15 am", 3},
        {"the day after a success, sent again", kStart + kCount + kEnd + kStart2 + kCount + kEnd, "sent",
         "Sat Jan 02 2027 03:15 am", 3},
        {"a run that met a failure after its start",
         kStart + kCount + kEnd + kStart2 + "Send Failed----------------[C7412345.ZIP status 5] \r\n", "failed",
         "Sat Jan 02 2027 03:15 am", 2},
        {"a run refused before its start, after a success",
         kStart + kCount + kEnd + "Store Locked, Not Sent-----[Sat Jan 02 2027 03:15 am] \r\n", "failed",
         "Sat Jan 02 2027 03:15 am", 1},
        {"a refusal of another form lists every line",
         kStart + kCount + kEnd + "Not sent: KORVAL.CFG line 1: bad \r\nNot sent: KORVAL.CFG line 8: bad \r\n",
         "failed", "", 2},
        {"a start and nothing after it", kStart + kCount + kEnd + kStart2, "no outcome recorded",
         "Sat Jan 02 2027 03:15 am", 1},
        {"a sent day recorded after its end",
         kStart2 + "Sending--------------------[C7412345 ab12] \r\n" + kCount + kEnd +
             "Sent-----------------------[C7412345 ab12] \r\n",
         "sent", "Sat Jan 02 2027 03:15 am", 5},
        {"a day found sent by an earlier run, its deletions finished",
         kStart2 + "Sending--------------------[C7412345.ZIP ab12] \r\n" +
             "Already Sent---------------[C7412345.ZIP ab12] \r\n",
         "sent", "Sat Jan 02 2027 03:15 am", 3},
        {"a door that died while the program ran",
         kStart + kCount + kEnd + kStart2 + "Sending--------------------[C7412345.ZIP ab12] \r\n",
         "no outcome recorded", "Sat Jan 02 2027 03:15 am", 2},
        {"control bytes in a line are shown harmless", kStart2 + "Failed\x1b[2J---------------------[x] \r\n", "failed",
         "Sat Jan 02 2027 03:15 am", 2},
        {"and in a time", "Start Time-----------------[\x1b[H Jan 02 2027 03:15 am] \r\n", "no outcome recorded",
         "?[H Jan 02 2027 03:15 am", 1},
    };
    for (const Case& c : cases) {
        // A fresh status for each case, so no line or result of the case before can be counted.
        DayStatus s;
        last_run_from_send_log(c.log, &s);
        EXPECT_TRUE(s.run_logged) << c.what;
        EXPECT_EQ(s.run_result, c.result) << c.what;
        EXPECT_EQ(s.run_time, c.time) << c.what;
        EXPECT_EQ(s.run_lines.size(), c.lines) << c.what;
        for (const std::string& l : s.run_lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << c.what;
    }
    // An empty log leaves run_logged false, and the JSON form gives null rather than an object
    // with empty fields.
    DayStatus none;
    last_run_from_send_log("", &none);
    EXPECT_FALSE(none.run_logged);
    EXPECT_NE(status_text(none).find("Last /M run: none logged"), std::string::npos);
    EXPECT_NE(status_json(none).find("\"last_run\":null"), std::string::npos);
}

// Three checks today after one of yesterday: the first check is the third
// record from the end of the log, its total the sum of the amounts, and
// neither form shows an account, licence or social security number.
TEST(DayStatusRead, StoredDayWithoutSecrets) {
    test::TempBoard board;
    test::FakeTerminal term;
    dbftest::set_known_settings();
    const char* amounts[] = {"10.00", "25.50", "100.25"};
    time_t times[] = {1'700'000'000, 1'700'086'400, 1'700'090'000, 1'700'093'600};
    // Day 0 stores one check and day 1 three. Numbering restarts at 1 on day 1, so that write
    // replaces yesterday's record in DAILY.DBF, while the log keeps all four entries.
    for (int day = 0; day < 2; ++day) {
        for (int i = 1; i <= (day == 0 ? 1 : 3); ++i) {
            dbftest::start_session(i);
            test::sample_transaction(cur());
            // Yesterday's 9.99 would turn the expected total into 145.74 if it were counted.
            set_field(cur().ck_amnt, day == 0 ? "9.99" : amounts[i - 1]);
            set_field(cur().ck_ssnum, "987654321");
            ASSERT_TRUE(write_dbf());
            // The clock is set before write_log, which stamps the entry; times[0] is yesterday's,
            // so today's check i uses times[i].
            term.wall_base = times[day == 0 ? 0 : i];
            term.time_ms = 0;
            ASSERT_TRUE(write_log());
        }
    }
    const DayStatus s = read_day_status();
    EXPECT_EQ(s.day, DayStatus::Day::Loaded);
    EXPECT_EQ(s.checks, 3);
    // In cents: 1000 + 2550 + 10025 = 13575. A day holds 24 records, so 3 stored leave 21.
    EXPECT_EQ(s.total_cents, 13575);
    EXPECT_EQ(s.left, 21);
    // With four log entries and three stored checks, the first of today is entry 4 - 3 + 1 = 2,
    // which is times[1].
    EXPECT_EQ(s.first_check, timestr(&times[1]));
    EXPECT_FALSE(s.store_locked);
    const std::string text = status_text(s), json = status_json(s);
    EXPECT_NE(text.find("Day: 3 checks stored, total $135.75, 21 left before the day is full"), std::string::npos)
        << text;
    EXPECT_NE(json.find("\"checks\":3,\"total\":\"135.75\",\"left\":21,"), std::string::npos) << json;
    // The last four digits are listed beside the full numbers, so a partly masked number fails
    // too, and so does the caller's last name.
    for (const std::string& out : {text, json})
        for (const char* secret : {"000123456789", "6789", "A1234", "987654321", "4321", "CALLER"})
            EXPECT_EQ(out.find(secret), std::string::npos) << secret << " shown:\n" << out;

    // A run that logged no time is dated by the log's last change.
    board.write_file("QUVSEND.LOG", "Not sent: KORVAL.CFG line 1: bad \r\n");
    const DayStatus r = read_day_status();
    EXPECT_EQ(r.run_result, "failed");
    EXPECT_NE(r.run_time.find(" (the log's last change)"), std::string::npos) << r.run_time;

    // A damaged day is said to be so, and counts nothing.
    board.write_file("DAILY.DBF", "not a dBASE file");
    // The three checks written earlier must not show through: the count and total are zero, and
    // left is null because a number there would claim a known amount of room.
    const DayStatus d = read_day_status();
    EXPECT_EQ(d.day, DayStatus::Day::Damaged);
    EXPECT_NE(status_text(d).find("DAILY.DBF is damaged"), std::string::npos);
    EXPECT_NE(status_json(d).find("\"day\":\"damaged\",\"checks\":0,\"total\":\"0.00\",\"left\":null,"),
              std::string::npos)
        << status_json(d);
}

}  // namespace
