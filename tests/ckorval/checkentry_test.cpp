// The check entry dialogue in process, with scripted keys: the record it
// fills, the files it shows in order, and the check as a terminal shows it
// (the captured bytes rendered by libvterm).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ckorval/checkentry.h"
#include "ckorval/checkform.h"
#include "ckorval/datelog.h"
#include "doorkit/doorvars.h"
#include "tests/ckorval/check_expect.h"
#include "tests/ckorval/check_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::CheckCaller;
using test::kReads;
using test::VScreen;
using Files = std::vector<std::string>;

using test::expect_blank_from;
using test::expect_label;
using test::expect_value;

// Enter at every field that offers a value; the numbers typed.
const std::string kPrefilled = "\r\r\r\r\r\r\r";               // names, second name, address, city, state, zip, phone
// Feeds whole key scripts to get_check_info and checks the record in cur(), the order of the
// display files and the check rendered from the captured bytes. CheckCaller prepares an entry of
// type C, B or S; marker_files(), called before the run, makes the file order readable through
// shown(). run() gives -1 when the dialogue returned and the exit code when it ended the program.
// A script must match the questions one for one, with kReads before the answer to an error,
// because keys that arrived earlier are dropped there.
const std::string kNumbers = "1234\r12345-678\r99887766\r\r";  // check no., routing, account, amount

TEST(CheckEntry, CheckingFillsEveryFieldAtItsPlace) {
    CheckCaller c('C');
    const std::string keys =
        "Peter Parker\rMary Jane Watson\r\r\r\r\r\r"
        "1234\r12345-678\r0099887766\r125\rS";
    ASSERT_EQ(c.run(keys, get_check_info), -1);
    const trans_rec& r = cur();
    EXPECT_STREQ(r.f_name1, "Peter");
    EXPECT_STREQ(r.l_name1, "Parker");
    EXPECT_STREQ(r.f_name2, "Mary");
    EXPECT_STREQ(r.l_name2, "Jane Watson");
    EXPECT_STREQ(r.comp_name, "");
    EXPECT_STREQ(r.address, "12 Main Street");
    EXPECT_STREQ(r.city, "Toronto");
    EXPECT_STREQ(r.state, "ON");
    EXPECT_STREQ(r.zipcode, "M5V 2T6");
    EXPECT_STREQ(r.phone, "4165551234");
    EXPECT_STREQ(r.ck_number, "1234");
    EXPECT_STREQ(r.ck_aba, "12345-678");
    EXPECT_STREQ(r.ck_acct, "99887766");
    EXPECT_STREQ(r.ck_amnt, "125.00");
    EXPECT_STREQ(r.auth_name, "Peter Parker");
    char date[32];
    unixtodstr(now, date);
    EXPECT_STREQ(r.ck_date, date);
    EXPECT_EQ(now, c.term.wall());

    VScreen s(c.term.output);
    expect_value(s, 2, 2, "Peter Parker");
    expect_label(s, 2, 14, " or");
    expect_label(s, 2, 27, "Phone:");
    expect_value(s, 2, 33, "4165551234");
    expect_value(s, 3, 2, "Mary Jane Watson");
    expect_value(s, 3, 60, r.ck_date);
    expect_label(s, 3, 70, "CK# ");
    expect_value(s, 3, 74, "1234");
    expect_value(s, 4, 2, "12 Main Street");
    expect_value(s, 5, 2, "Toronto, ON  M5V 2T6");
    expect_value(s, 6, 61, "125.00");
    expect_value(s, 7, 16, "CKORVAL Sample Board Shop");
    expect_value(s, 8, 3, "125 Dollars and 00/100s");
    expect_value(s, 10, 4, "12345-678");
    expect_value(s, 10, 18, "99887766");
}

TEST(CheckEntry, BusinessCheckingTakesCompanyAndSigner) {
    CheckCaller c('B');
    c.marker_files();
    const std::string keys = "Acme Widgets\r\r" + kReads + "xJane Doe\r\r\r\r\r\r" + kNumbers + "\r";
    ASSERT_EQ(c.run(keys, get_check_info), -1);
    const trans_rec& r = cur();
    EXPECT_STREQ(r.comp_name, "Acme Widgets");
    EXPECT_STREQ(r.f_name1, "Jane");
    EXPECT_STREQ(r.l_name1, "Doe");
    EXPECT_STREQ(r.auth_name, "Jane Doe");
    EXPECT_STREQ(r.ck_amnt, "25.00");
    // An empty signer is refused, an offered company is not tested.
    const Files want = {"ktrinfo", "incomp",   "inauth",   "errauth", "inauth",  "inaddres",
                        "incity",  "instatec", "ktrinfo",  "ktrinfo", "inzipc",  "inphone",
                        "incknum", "inroute",  "inacount", "inamnt",  "inisokc", "ktrinfo"};
    EXPECT_EQ(c.shown(), want);

    VScreen s(c.term.output);
    expect_value(s, 2, 2, "Acme Widgets");
    expect_label(s, 2, 14, " by");
    expect_label(s, 2, 19, "Phone:");
    expect_value(s, 2, 25, "4165551234");
    expect_value(s, 3, 2, "Jane Doe");
    expect_value(s, 5, 2, "Toronto, ON  M5V 2T6");
    expect_value(s, 8, 3, "25 Dollars and 00/100s");
}

TEST(CheckEntry, SavingsHasNoCheckNumber) {
    CheckCaller c('S');
    c.marker_files();
    ASSERT_EQ(c.run(kPrefilled + "12345-678\r99887766\r\r\r", get_check_info), -1);
    const trans_rec& r = cur();
    EXPECT_STREQ(r.f_name1, "John");
    EXPECT_STREQ(r.l_name1, "Caller");
    EXPECT_STREQ(r.f_name2, "");
    EXPECT_STREQ(r.ck_number, "");
    EXPECT_STREQ(r.comp_name, "");
    EXPECT_STREQ(r.ck_acct, "99887766");
    const Files want = {"inname",  "ktrinfo", "inname2",  "inaddres", "incity", "instatec", "inzipc",
                        "inphone", "inroute", "inacount", "inamnt",   "inisok", "ktrinfo"};
    EXPECT_EQ(c.shown(), want);
    VScreen s(c.term.output);
    expect_value(s, 2, 2, "John Caller");
    EXPECT_EQ(s.text(2, 13, 3), "   ");  // no second name, no "or"
    expect_label(s, 2, 26, "Phone:");
    expect_value(s, 2, 32, "4165551234");
    expect_blank_from(s, 3, 2, 59);
    EXPECT_EQ(s.text(3, 70, 9), "         ");
    expect_value(s, 5, 2, "Toronto, ON  M5V 2T6");
}

TEST(CheckEntry, CityChangeMovesStateAndPostalCode) {
    for (char form : {'C', 'B', 'S'}) {
        CheckCaller c(form);
        // The business form asks for company and signer where the others ask for two names, so
        // both scripts answer seven questions.
        const std::string first = form == 'B' ? "\rJane Doe\r\r\r\r\r\r" : kPrefilled;
        const std::string numbers = form == 'S' ? "12345-678\r99887766\r\r" : kNumbers;
        // The 3 is the choice at the confirmation, not part of the city; it asks for the city
        // alone and comes back to the confirmation, where S saves.
        ASSERT_EQ(c.run(first + numbers + "3Mississauga\r" + "S", get_check_info), -1) << form;
        EXPECT_STREQ(cur().city, "Mississauga");
        VScreen s(c.term.output);
        expect_value(s, 5, 2, "Mississauga, ON  M5V 2T6");
        // "Mississauga, ON  M5V 2T6" is 24 characters from column 2, so it ends at 25.
        expect_blank_from(s, 5, 26, 59);
        // And back to a shorter city: nothing of the longer line stays.
        CheckCaller d(form);
        ASSERT_EQ(d.run(first + numbers + "3Mississauga\r3Ajax\rS", get_check_info), -1) << form;
        VScreen t(d.term.output);
        expect_value(t, 5, 2, "Ajax, ON  M5V 2T6");
        // The line with "Ajax" is 17 characters and ends at column 18; anything from 19 on would
        // be left over from the longer city.
        expect_blank_from(t, 5, 19, 59);
    }
}

TEST(CheckEntry, NameChangeMovesTelephone) {
    CheckCaller c('C');
    // Choice 1 asks for both names again. The bare Enter at the second one empties it and does not
    // bring back "Eliza Schuyler".
    ASSERT_EQ(c.run("Alexander Hamilton\rEliza Schuyler\r\r\r\r\r\r" + kNumbers + "1Al Ham\r\rS", get_check_info), -1);
    VScreen s(c.term.output);
    expect_value(s, 2, 2, "Al Ham");
    // "Al Ham" ends at column 7, so the label moves to 8 + 13 = 21. With "Alexander Hamilton" it
    // stood at 33.
    expect_label(s, 2, 21, "Phone:");
    expect_value(s, 2, 27, "4165551234");
    // The new number ends at column 36; the old label and number reached from 33 to 48 and must be
    // gone.
    expect_blank_from(s, 2, 37);
    expect_blank_from(s, 3, 2, 59);  // the second line left empty: gone
    EXPECT_STREQ(cur().f_name2, "");
    // The signer's name follows the corrected first name and is not kept from the first entry.
    EXPECT_STREQ(cur().auth_name, "Al Ham");
}

// "CK# " and six digits reach the check's right edge: a shorter number
// written later leaves no digit of the longer one, and the edge is back.
TEST(CheckEntry, ShorterCheckNumberLeavesNothingOfTheLonger) {
    for (char form : {'C', 'B'}) {
        CheckCaller c(form);
        const std::string first = form == 'B' ? "\rJane Doe\r\r\r\r\r\r" : kPrefilled;
        // In "912" the 9 is the choice at the confirmation and 12 the new check number; the Enter
        // after it keeps the amount. The first number, 123456, fills columns 74 to 79 and so
        // covers the edge at 79.
        ASSERT_EQ(c.run(first + "123456\r12345-678\r99887766\r\r" + "912\r\rS", get_check_info), -1) << form;
        EXPECT_STREQ(cur().ck_number, "12");
        VScreen s(c.term.output);
        expect_label(s, 3, 70, "CK# ");
        expect_value(s, 3, 74, "12");
        expect_blank_from(s, 3, 76);
        EXPECT_EQ(s.cell(3, 79).ch, 0xB3u) << form;
        EXPECT_EQ(s.cell(3, 79).fg, 0) << form;
    }
}

TEST(CheckEntry, ConfirmationNumbersAskOneSection) {
    struct Case {
        char form;
        std::string answer;  // the choice and the keys for its section
        Files after;         // files shown after the first confirmation
    };
    // The number of Enters matches the questions of the section: 9 asks for check number and
    // amount on the C and B forms, but only for the amount on S, which has no check number.
    const Case cases[] = {
        {'C', "2\r", {"ktrinfo", "inaddres", "inisokc", "ktrinfo"}},
        {'C', "4\r", {"ktrinfo", "instatec", "inisokc", "ktrinfo"}},
        {'C', "5\r", {"ktrinfo", "inzipc", "inisokc", "ktrinfo"}},
        {'C', "6\r", {"ktrinfo", "inphone", "inisokc", "ktrinfo"}},
        {'C', "7\r", {"ktrinfo", "inroute", "inisokc", "ktrinfo"}},
        {'C', "8\r", {"ktrinfo", "inacount", "inisokc", "ktrinfo"}},
        {'C', "9\r\r", {"ktrinfo", "incknum", "inamnt", "inisokc", "ktrinfo"}},
        {'B', "9\r\r", {"ktrinfo", "incknum", "inamnt", "inisokc", "ktrinfo"}},
        {'S', "9\r", {"ktrinfo", "inamnt", "inisok", "ktrinfo"}},
        {'S', "1\r\r", {"ktrinfo", "inname", "ktrinfo", "inname2", "inisok", "ktrinfo"}},
        {'C', "x0\r", {"ktrinfo"}},  // other keys are ignored; Enter saves
        {'C', "s", {"ktrinfo"}},
    };
    for (const Case& k : cases) {
        CheckCaller c(k.form);
        c.marker_files();
        const std::string first = k.form == 'B' ? "\rJane Doe\r\r\r\r\r\r" : kPrefilled;
        const std::string numbers = k.form == 'S' ? "12345-678\r99887766\r\r" : kNumbers;
        c.term.type(first + numbers);
        // An answer that leads to a section comes back to the confirmation and needs an S to
        // finish. The last two cases save at the first confirmation, so their lists hold one file.
        const std::string last = k.after.size() > 1 ? "S" : "";
        ASSERT_EQ(c.run(k.answer + last, get_check_info), -1) << k.form << k.answer;
        Files shown = c.shown();
        const std::string confirm = k.form == 'S' ? "inisok" : "inisokc";
        auto first_confirm = std::find(shown.begin(), shown.end(), confirm);
        // Stops here when no confirmation was shown, since the next line steps one past the found
        // element.
        ASSERT_NE(first_confirm, shown.end());
        EXPECT_EQ(Files(first_confirm + 1, shown.end()), k.after) << k.form << k.answer;
    }
}

TEST(CheckEntry, AbandonPaths) {
    struct Case {
        const char* what;
        char form;
        std::string keys;
        const char* amount;
        Files tail;  // the last files shown
    };
    const Case cases[] = {
        {"A at the confirmation", 'C', kPrefilled + kNumbers + "a", "25.00", {"inamnt", "inisokc", "ktrinfo"}},
        {"third refused routing number",
         'C',
         kPrefilled + "1234\r00011-001\r" + kReads + "x45678-123\r" + kReads + "x12345678\r",
         "25.00",
         {"incknum", "inroute", "errroute", "inroute", "errroute", "inroute"}},
        {"Yes after an empty check number",
         'B',
         "\rJane Doe\r\r\r\r\r\r\r" + kReads + "Y",
         "25.00",
         {"incknum", "errcknum"}},
        {"Yes after an empty amount",
         'S',
         kPrefilled + "12345-678\r99887766\r\r" + kReads + "Y",
         "",
         {"inamnt", "erramnt"}},
        {"Yes after a zero amount",
         'B',
         "\rJane Doe\r\r\r\r\r\r1234\r12345-678\r99887766\r0\r" + kReads + "Y",
         "25.00",
         {"inamnt", "erramnt"}},
    };
    for (const Case& k : cases) {
        CheckCaller c(k.form);
        c.marker_files();
        set_field(cur().ck_amnt, k.amount);
        EXPECT_EQ(c.run(k.keys + "xx", get_check_info), 1) << k.what;  // the pauses before and on the abort screen
        Files tail = k.tail;
        tail.insert(tail.end(), {"aborted", "ktrinfo"});
        const Files shown = c.shown();
        ASSERT_GE(shown.size(), tail.size()) << k.what;
        EXPECT_EQ(Files(shown.end() - static_cast<long>(tail.size()), shown.end()), tail) << k.what;
        EXPECT_TRUE(std::filesystem::exists(c.board.door + "/ABORTED." + node_number_text)) << k.what;
    }
}

TEST(CheckEntry, RoutingRefusals) {
    CheckCaller c('C');
    c.marker_files();
    // Two refused numbers show the error file twice; a short one is asked
    // again without it; a fresh visit from the confirmation counts anew.
    const std::string keys = kPrefilled + "1234\r" + "00011-001\r" + kReads + "x45678-123\r" + kReads +
                             "x12345-\r12345-678\r99887766\r\r" + "745678-123\r" + kReads + "x45678-123\r" + kReads +
                             "x12345-678\rS";
    ASSERT_EQ(c.run(keys, get_check_info), -1);
    const Files shown = c.shown();
    const Files want_tail = {"incknum",  "inroute",  "errroute", "inroute", "errroute", "inroute",
                             "inroute",  "inacount", "inamnt",   "inisokc", "ktrinfo",  "inroute",
                             "errroute", "inroute",  "errroute", "inroute", "inisokc",  "ktrinfo"};
    ASSERT_GE(shown.size(), want_tail.size());
    EXPECT_EQ(Files(shown.end() - static_cast<long>(want_tail.size()), shown.end()), want_tail);
    EXPECT_STREQ(cur().ck_aba, "12345-678");
}

TEST(CheckEntry, FourthAccountEntryStartsAgainFromCheckNumber) {
    CheckCaller c('C');
    c.marker_files();
    // 123: too short; 12345678 begins with the check number; 56781234 ends
    // with it; the fourth entry is valid and still leads to "newchk".
    const std::string keys = kPrefilled + "1234\r12345-678\r" + "123\r" + kReads + "x12345678\r" + kReads +
                             "x56781234\r" + kReads + "x99887766\r" + kReads + "x" + "\r\r\r" + "\rS";
    ASSERT_EQ(c.run(keys, get_check_info), -1);
    const Files want = {"incknum",  "inroute", "inacount", "erraccnt", "inacount", "erraccnt", "inacount", "erraccnt",
                        "inacount", "newchk",  "incknum",  "inroute",  "inacount", "inamnt",   "inisokc",  "ktrinfo"};
    const Files shown = c.shown();
    ASSERT_GE(shown.size(), want.size());
    EXPECT_EQ(Files(shown.end() - static_cast<long>(want.size()), shown.end()), want);
    EXPECT_STREQ(cur().ck_acct, "99887766");
}

TEST(CheckEntry, RefusedEntriesAskAgain) {
    struct Case {
        const char* what;
        std::string keys;  // from the first section to the confirmation
        Files errors;      // the error files shown, in order
    };
    const Case cases[] = {
        {"a first name too long for its field",
         "Abcdefghijklmnopqrstu Smith\r" + kReads + "xBob Smith\r\r\r\r\r\r\r" + kNumbers,
         {"errname"}},
        {"a short address", "\r\r12 A\r" + kReads + "x\r\r\r\r\r" + kNumbers, {"erraddrs"}},
        {"an empty city (both tests) and a short one",
         "\r\r\r \r" + kReads + "x" + kReads + "xTo\r" + kReads + "x\r\r\r\r" + kNumbers,
         {"errcity", "errcity", "errcity"}},
        {"a short postal code", "\r\r\r\r\rM5V\r" + kReads + "xM5V 2T6\r\r" + kNumbers, {"errzip"}},
        {"a refused area code", "\r\r\r\r\r\r911-555-1234\r" + kReads + "x\r" + kNumbers, {"errphone"}},
        {"a short telephone", "\r\r\r\r\r\r555-1234\r" + kReads + "x\r" + kNumbers, {"errphone"}},
        {"letters in the telephone", "\r\r\r\r\r\rabc-def-ghij\r" + kReads + "x\r" + kNumbers, {"errphone"}},
        {"No after an empty check number", kPrefilled + "\r" + kReads + "N4321\r12345-678\r99887766\r\r", {"errcknum"}},
        {"an amount too large for the check",
         kPrefilled + "1234\r12345-678\r99887766\r12345\r" + kReads + "N1234\r",
         {"erramnt"}},
    };
    for (const Case& k : cases) {
        CheckCaller c('C');
        c.marker_files();
        ASSERT_EQ(c.run(k.keys + "S", get_check_info), -1) << k.what << "\n" << ::testing::PrintToString(c.shown());
        Files errors;
        for (const std::string& f : c.shown())
            if (f.rfind("err", 0) == 0) errors.push_back(f);
        EXPECT_EQ(errors, k.errors) << k.what;
    }
}

// A value asked again is typed into a place blanked over its field's whole
// width: the check number chosen at the confirmation shows nothing of the
// old number (nor of its "CK# ") beside the new digits; the edge stays.
TEST(CheckEntry, ValueAskedAgainStartsFromABlankPlace) {
    CheckCaller c('C');
    c.run(kPrefilled + "123456\r12345-678\r99887766\r\r" + "9" + "56", get_check_info);
    VScreen s(c.term.output.substr(0, c.term.output.rfind("\x1b[24;1H")));  // before the inactivity end
    EXPECT_EQ(test::text_at(s, 3, 70, 9), "56       ") << s.screen();
    EXPECT_NE(test::text_at(s, 3, 79, 1), " ") << "the right edge";
}

// A session limit's text is written on a clean line at the bottom of the
// screen, never inside the check, which stays as it was above it.
TEST(CheckEntry, LimitTextsOnACleanBottomLine) {
    for (bool time_limit : {false, true}) {
        CheckCaller c('C');
        if (time_limit) {
            starttime = c.term.wall();
            timeleft = 20;
        }
        c.run(kPrefilled, get_check_info);  // then nothing more is typed
        VScreen s(c.term.output);
        const std::string said = time_limit ? "Time's up." : "Inactive too long.";
        int row = 0;
        for (int r = 1; r <= 24 && !row; ++r)
            if (s.row(r).find(said) != std::string::npos) row = r;
        EXPECT_EQ(row, 23) << s.screen();  // the last row, scrolled up by its line end
        EXPECT_EQ(s.row(row), said) << s.screen();
        expect_value(s, 1, 2, "John Caller");
    }
}

// The telephone as callers type it: ten digits with or without the usual
// separators, stored as the ten digits, and shown so on the check.
TEST(CheckEntry, TelephoneAsCallersTypeIt) {
    for (const char* typed : {"4165551234", "416 555 1234", "416.555.1234", "(416)5551234", "416-5551234"}) {
        CheckCaller c('C');
        c.marker_files();
        ASSERT_EQ(c.run("\r\r\r\r\r\r" + std::string(typed) + "\r" + kNumbers + "S", get_check_info), -1) << typed;
        EXPECT_STREQ(cur().phone, "4165551234") << typed;
        for (const std::string& f : c.shown()) EXPECT_NE(f, "errphone") << typed;
        VScreen s(c.term.output);
        EXPECT_NE(s.row(2).find("Phone:4165551234"), std::string::npos) << s.row(2);
    }
}

// Keys that arrived before an error was shown are dropped: the caller
// answers the pause or question after reading it. Each case types ahead
// keys that, if taken, would answer the error and change the check or
// abandon it.
TEST(CheckEntry, KeysTypedAheadOfAnErrorAreDropped) {
    struct Case {
        const char* what;
        char canadian;
        std::string keys;   // from the first section to the confirmation
        const char* error;  // the error file shown once
    };
    const Case cases[] = {
        {"a short address", 'Y',
         "\r\r12 A\r"
         "x\r\r\r\r\r5555\r" +
             kReads + "x\r\r\r\r\r" + kNumbers,
         "erraddrs"},
        {"No after an empty check number", 'Y', kPrefilled + "\rY" + kReads + "N1234\r12345-678\r99887766\r\r",
         "errcknum"},
        {"routing numbers refused", 'Y',
         kPrefilled +
             "1234\r00011-001\r"
             "x00011-001\rx00011-001\r" +
             kReads + "x12345-678\r99887766\r\r",
         "errroute"},
        {"the fourth account entry", 'Y',
         kPrefilled + "1234\r12345-678\r123\r" + kReads + "x12345678\r" + kReads + "x56781234\r" + kReads +
             "x99887766\r"
             "x5555\r" +
             kReads + "x\r\r\r\r",
         "newchk"},
        {"an amount too large", 'Y', kPrefilled + "1234\r12345-678\r99887766\r12345\rY" + kReads + "N1234\r",
         "erramnt"},
        {"a state not in the table", 'N',
         "\r\r\r\r\r"
         "xNY\r\r\r5555\r" +
             kReads + "xNY\r\r\r" + kNumbers,
         "states"},
    };
    for (const Case& k : cases) {
        CheckCaller c('C');
        c.marker_files();
        set_field(is_canadian, std::string(1, k.canadian).c_str());
        EXPECT_EQ(c.run(k.keys + "S", get_check_info), -1) << k.what;
        const Files shown = c.shown();
        EXPECT_EQ(std::count(shown.begin(), shown.end(), k.error), 1) << k.what << "\n"
                                                                      << ::testing::PrintToString(shown);
        EXPECT_STREQ(cur().address, "12 Main Street") << k.what;
        EXPECT_STREQ(cur().ck_number, "1234") << k.what;
        EXPECT_STREQ(cur().ck_aba, "12345-678") << k.what;
        EXPECT_STREQ(cur().ck_acct, "99887766") << k.what;
    }
}

// Amounts as people type them: the decimal point is taken; a second point,
// a third decimal, a fifth digit before the point or a zero amount is
// refused with the error file and the question, never cut or rounded.
TEST(CheckEntry, TypedAmounts) {
    // The line is the amount in words expected on the check, and refusals counts how often erramnt
    // is shown. "0.00", ".0" and "0" are three refusals in one script, each answered with N before
    // 7.25 is taken.
    struct Case {
        std::string typed;
        const char* amount;
        const char* line;
        size_t refusals;
    } cases[] = {
        {"35.50\r", "35.50", "35 Dollars and 50/100s", 0},
        {"35.5\r", "35.50", "35 Dollars and 50/100s", 0},
        {"35\r", "35.00", "35 Dollars and 00/100s", 0},
        {"x3y5.z5\r", "35.50", "35 Dollars and 50/100s", 0},  // letters are not taken
        {"00\r" + kReads + "N35\r", "35.00", "35 Dollars and 00/100s", 1},
        {"0.00\r" + kReads + "N.0\r" + kReads + "N0\r" + kReads + "N7.25\r", "7.25", "7 Dollars and 25/100s", 3},
        {"1.2.3\r" + kReads + "N1.5\r", "1.50", "1 Dollars and 50/100s", 1},
        {"1.234\r" + kReads + "N1.23\r", "1.23", "1 Dollars and 23/100s", 1},
        {"12345\r" + kReads + "N1234.5\r", "1234.50", "1234 Dollars and 50/100s", 1},
        {".\r" + kReads + "N.5\r", ".50", " Dollars and 50/100s", 1},
    };
    for (const Case& k : cases) {
        CheckCaller c('C');
        c.marker_files();
        ASSERT_EQ(c.run(kPrefilled + "1234\r12345-678\r99887766\r" + k.typed + "S", get_check_info), -1) << k.typed;
        // Accepted amounts are stored with two decimals, so 35, 35.5 and 35.50 agree in form. No
        // zero is put before the point: ".5" becomes ".50".
        EXPECT_STREQ(cur().ck_amnt, k.amount) << k.typed;
        const Files shown = c.shown();
        EXPECT_EQ(static_cast<size_t>(std::count(shown.begin(), shown.end(), "erramnt")), k.refusals) << k.typed;
        VScreen s(c.term.output);
        expect_value(s, 6, 61, k.amount);
        // For ".50" the dollar part is empty, so the line begins with a blank and "Dollars" starts
        // at column 4.
        expect_value(s, 8, 3, k.line);
    }
}

TEST(CheckEntry, RefusalsStoreWhatWasTyped) {
    CheckCaller c('C');
    ASSERT_EQ(c.run("\r\r\r\r\r\r\r"
                    "4321\r12345-678\r99887766\r12345\r" +
                        kReads + "N1234\rS",
                    get_check_info),
              -1);
    EXPECT_STREQ(cur().ck_number, "4321");
    EXPECT_STREQ(cur().ck_amnt, "1234.00");  // never cut
    VScreen s(c.term.output);
    expect_value(s, 6, 61, "1234.00");
    expect_value(s, 8, 3, "1234 Dollars and 00/100s");
}

TEST(CheckEntry, UnitedStatesStateCodes) {
    CheckCaller c('C');
    c.marker_files();
    // Must come after the fixture's constructor, which sets "Y".
    set_field(is_canadian, "N");
    // "ON" from the location is refused with the table; "NY" passes.
    ASSERT_EQ(c.run("\r\r\r\r\r" + kReads + "xNY\r\r\r" + kNumbers + "S", get_check_info), -1);
    EXPECT_STREQ(cur().state, "NY");
    Files shown = c.shown();
    auto at = std::find(shown.begin(), shown.end(), "states");
    ASSERT_NE(at, shown.end());
    // After the table the state is asked again, with ktrinfo shown between the two.
    EXPECT_EQ(*(at + 1), "ktrinfo");
    EXPECT_EQ(*(at + 2), "instatec");
    VScreen s(c.term.output);
    // Only the state changed; city and postal code keep the values accepted before and after it.
    expect_value(s, 5, 2, "Toronto, NY  M5V 2T6");
}

TEST(CheckEntry, CtrlCAtConfirmationStartsTheFormAgain) {
    CheckCaller c('C');
    c.marker_files();
    ASSERT_EQ(c.run(kPrefilled + kNumbers + "\x03" + "Bob Smith\r" + kPrefilled.substr(1) + "\r\r\r\rS",
                    get_check_info),
              -1);
    const Files shown = c.shown();
    const Files want_tail = {"inisokc", "ktrinfo", "ktrinfo", "inname",  "inname2",  "inaddres", "incity",  "instatec",
                             "inzipc",  "inphone", "incknum", "inroute", "inacount", "inamnt",   "inisokc", "ktrinfo"};
    ASSERT_GE(shown.size(), want_tail.size());
    EXPECT_EQ(Files(shown.end() - static_cast<long>(want_tail.size()), shown.end()), want_tail);
    EXPECT_STREQ(cur().f_name1, "Bob");
}

TEST(CheckEntry, CtrlCInAnEntryKeepsTheOfferedTextOnTheCheck) {
    CheckCaller c('C');
    ASSERT_EQ(c.run("\r\r"
                    "12 Ma\x03"
                    "\r\r\r\r" +
                        kNumbers + "S",
                    get_check_info),
              -1);
    EXPECT_STREQ(cur().address, "12 Main Street");
    VScreen s(c.term.output);
    expect_value(s, 4, 2, "12 Main Street");
    expect_blank_from(s, 4, 16);
}

TEST(CheckEntry, ConfirmationFlashesItsWarning) {
    CheckCaller c('C');
    ASSERT_EQ(c.run(kPrefilled + kNumbers + "S", get_check_info), -1);
    const std::string& out = c.term.output;
    size_t count = 0;
    for (size_t p = out.find("(CHECK CAREFULLY PLEASE)"); p != std::string::npos;
         p = out.find("(CHECK CAREFULLY PLEASE)", p + 1))
        ++count;
    // The eight showings are complete although the script holds the S that ends the confirmation.
    EXPECT_EQ(count, 8u);
}

TEST(CheckEntry, UnknownAccountTypeGetsNoForm) {
    CheckCaller c('X');
    // No keys are typed, so -1 also shows that the dialogue returned without asking anything.
    EXPECT_EQ(c.run("", get_check_info), -1);
    EXPECT_STREQ(cur().f_name1, "");
}

}  // namespace
