// Field validation and the string routines, as tables of cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ckorval/checkform.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "ckorval/validate.h"
#include "doorkit/doorvars.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

// A verdict in a failure message by its name.
static void PrintTo(Verdict v, std::ostream* os) { *os << (v == Verdict::Accepted ? "Accepted" : "Refused"); }

namespace {

using enum Verdict;

// The op letter picks the routine, and start matters to strmid alone. It counts from 1: start 3 of
// "abc" gives "c", while start 0 and start 4 both give an empty text. A count of zero or below
// gives an empty text too, and a count past the end gives what is there.
TEST(StringRoutines, LeftRightMid) {
    struct Case {
        char op;
        const char* src;
        int start;
        int n;
        const char* want;
    };
    const Case cases[] = {
        {'L', "abc", 0, 5, "abc"}, {'L', "abc", 0, 2, "ab"},  {'L', "abc", 0, 0, ""},       {'L', "abc", 0, -1, ""},
        {'R', "abc", 0, 2, "bc"},  {'R', "abc", 0, 3, "abc"}, {'R', "abc", 0, 5, "abc"},    {'R', "abc", 0, 0, ""},
        {'R', "abc", 0, -3, ""},   {'M', "abc", 3, 5, "c"},   {'M', "abc", 4, 1, ""},       {'M', "abc", 0, 1, ""},
        {'M', "abc", 2, 0, ""},    {'M', "abc", 2, -1, ""},   {'M', "abcdef", 2, 3, "bcd"}, {'M', "", 1, 1, ""},
    };
    for (const Case& c : cases) {
        char dst[16];
        // Filled with 'x' so that no terminator is in dst beforehand. A routine that left out its
        // own zero byte would fail the text comparison.
        std::memset(dst, 'x', sizeof dst);
        char* r = c.op == 'L'   ? strleft(dst, c.src, static_cast<int16_t>(c.n))
                  : c.op == 'R' ? strright(dst, c.src, static_cast<int16_t>(c.n))
                                : strmid(dst, c.src, static_cast<int16_t>(c.start), static_cast<int16_t>(c.n));
        // Each routine returns its destination, so a call can stand as an argument of another.
        EXPECT_EQ(r, dst);
        EXPECT_STREQ(dst, c.want) << c.op << " " << c.src << " " << c.start << " " << c.n;
    }
}

// Source and destination are the same buffer here. The wanted part lies further on in the text and
// has to move down over its start, so the copy must run from front to back or allow for overlap.
TEST(StringRoutines, WorkInPlace) {
    char s[] = "abcdef";
    EXPECT_STREQ(strright(s, s, 2), "ef");
    char t[] = "abcdef";
    EXPECT_STREQ(strmid(t, t, 3, 2), "cd");
}

// A hyphen must be the sixth character: "12345678" and "12345 678" are refused. The digits behind
// it are not asked for, so "12345-" passes. The five digits in front are held to ranges: 00011 and
// 45678 are refused, while 01234 and 30000 pass.
TEST(Validate, RoutingNumbers) {
    const std::pair<const char*, Verdict> cases[] = {
        {"12345-678", Accepted}, {"00011-001", Refused},  {"45678-123", Refused},
        {"12345678", Refused},   {"12345-", Accepted},    {"01234-567", Accepted},
        {"30000-000", Accepted}, {"X2345-678", Accepted},  // a non-digit counts as 0
        {"12345 678", Refused},  {"1234", Refused},       {"", Refused},
        {"0", Refused},
    };
    test::FakeTerminal term;
    for (auto [aba, want] : cases) {
        // check_route takes no argument. It judges the field of the current record, so each row
        // has to be stored there first.
        set_field(cur().ck_aba, aba);
        EXPECT_EQ(check_route(), want) << aba;
    }
}

// Judged by the first three characters against codes that cannot belong to a caller, such as 911,
// 411, 900, 976 and 000. Letters, a part of a code and an empty field pass, so an accepted verdict
// does not mean that the number is complete.
TEST(Validate, AreaCodes) {
    const std::pair<const char*, Verdict> cases[] = {
        {"9115551234", Refused}, {"4165551234", Accepted}, {"0005551234", Refused}, {"9765551234", Refused},
        {"1235551234", Refused}, {"ABCDEFGHIJ", Accepted}, {"91", Accepted},        {"", Accepted},
        {"4115551234", Refused}, {"9005551234", Refused},
    };
    test::FakeTerminal term;
    for (auto [phone, want] : cases) {
        set_field(cur().phone, phone);
        EXPECT_EQ(phone_check(), want) << phone;
    }
}

// Despite its name, pad_zeros takes leading zeros away and adds none. Zeros after the first other
// character stay ("0a0" gives "a0"), and a text of nothing but zeros becomes empty, not "0".
TEST(Validate, PadZeros) {
    const std::pair<const char*, const char*> cases[] = {
        {"000123", "123"}, {"1000", "1000"}, {"00000", ""}, {"", ""}, {"0a0", "a0"},
    };
    for (auto [in, want] : cases) {
        char buf[32];
        // The routine works in place and the table holds literals, so it gets a copy it may write
        // to.
        std::strcpy(buf, in);
        pad_zeros(buf);
        EXPECT_STREQ(buf, want) << in;
    }
}

// The split falls at the first blank after the first word. Leading blanks stay with the first name
// ("  Lee"), trailing ones are dropped, and a second blank between the words goes to the last name
// (" Smith"). A single word leaves the last name empty, and an entry of blanks leaves both empty.
TEST(Validate, NameSplit) {
    struct Case {
        const char* entry;
        bool ok;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"John Smith", true, "John", "Smith"},
        {"Mary Ann Jones", true, "Mary", "Ann Jones"},
        {"Cher", true, "Cher", ""},
        {"", true, "", ""},
        {"   ", true, "", ""},
        {"  Lee Ray  ", true, "  Lee", "Ray"},
        {"John  Smith", true, "John", " Smith"},
        {"Abcdefghijklmnopqrst Smith", true, "Abcdefghijklmnopqrst", "Smith"},  // 20: fits
        {"Abcdefghijklmnopqrstu Smith", false, "", ""},                         // 21: does not
        {"Jo Abcdefghij Klmnopqrstu", false, "", ""},                           // rest 21
    };
    for (const Case& c : cases) {
        // Room for 20 characters and the terminator. The old text shows whether a refused entry
        // was written all the same.
        char f[21] = "old", l[21] = "old";
        EXPECT_EQ(split_name(c.entry, f, sizeof f, l, sizeof l), c.ok) << c.entry;
        if (c.ok) {
            EXPECT_STREQ(f, c.first) << c.entry;
            EXPECT_STREQ(l, c.last) << c.entry;
        } else {
            // Holds for the row "Jo ..." too, where the first name fits and the rest does not.
            // Both lengths must therefore be checked before the first name is stored.
            EXPECT_STREQ(f, "old");
        }
    }
}

// A telephone entry is its ten digits and only the separators people type
// between them; anything else is refused, nothing is cut or guessed.
TEST(Validate, TelephoneEntries) {
    // The second member is the stored form, or nullptr for an entry to be refused. The count must
    // be exactly ten: a leading 1 makes eleven and is not dropped, and the letter O at the end of
    // "416-555-123O" is not read as a zero.
    const std::pair<const char*, const char*> cases[] = {
        {"416-555-1234", "4165551234"},
        {"4165551234", "4165551234"},
        {"416 555 1234", "4165551234"},
        {"416.555.1234", "4165551234"},
        {"(416)5551234", "4165551234"},
        {"(416)555-123", nullptr},
        {"abc-def-ghij", nullptr},
        {"416/555x1234", nullptr},
        {"416-555-12345", nullptr},
        {"555-1234", nullptr},
        {"", nullptr},
        {"  416555123 4", "4165551234"},
        {"416-555-123O", nullptr},
        {"1-416-555-1234", nullptr},
    };
    for (auto [entry, want] : cases) {
        // A refused entry must leave this text whole, so digits cannot be copied straight into out
        // while they are still being counted.
        char out[13] = "untouched";
        EXPECT_EQ(phone_digits(entry, out), want != nullptr) << entry;
        EXPECT_STREQ(out, want ? want : "untouched") << entry;
    }
}

// The point and decimals are filled up to two places and trailing blanks go. Leading zeros stay as
// entered, so "00" becomes "00.00", and ".5" gets no zero in front. Four digits before the point
// are the most: "1234" passes and "12345" is refused.
TEST(Validate, AmountNormalisation) {
    struct Case {
        const char* entry;
        bool ok;
        const char* want;
    };
    const Case cases[] = {
        {"125", true, "125.00"},     {"125.", true, "125.00"},  {"125.5", true, "125.50"}, {"125.50", true, "125.50"},
        {"00", true, "00.00"},       {".5", true, ".50"},       {"5", true, "5.00"},       {"1234", true, "1234.00"},
        {"1234.5", true, "1234.50"}, {"125  ", true, "125.00"}, {"12345", false, ""},      {"1234567", false, ""},
        {"125.505", false, ""},      {"12a", false, ""},        {"1.2.3", false, ""},
    };
    for (const Case& c : cases) {
        // Eight bytes hold the longest form, four digits, the point and two decimals ("1234.50"),
        // with the terminator.
        char out[8] = "old";
        EXPECT_EQ(normalise_amount(c.entry, out), c.ok) << c.entry;
        EXPECT_STREQ(out, c.ok ? c.want : "old") << c.entry;
    }
}

// What a caller types: one point, two decimals at most, never zero; a
// refused amount is never cut or rounded into an accepted one.
TEST(Validate, TypedAmount) {
    // Stricter than normalise_amount in one respect: "00" is accepted there as "00.00" and refused
    // here, as is each other spelling of zero in the table. "0.01" is the least amount that
    // passes.
    struct Case {
        const char* entry;
        const char* want;  // nullptr: refused
    };
    const Case cases[] = {
        {"35.50", "35.50"},   {"35.5", "35.50"},      {"35", "35.00"},     {"35.", "35.00"},    {".5", ".50"},
        {"0.01", "0.01"},     {"9999.99", "9999.99"}, {"1234", "1234.00"}, {"35  ", "35.00"},   {"", nullptr},
        {"0", nullptr},       {"00", nullptr},        {"0.00", nullptr},   {".0", nullptr},     {".", nullptr},
        {"1.2.3", nullptr},   {"35..5", nullptr},     {"1.234", nullptr},  {"12.345", nullptr}, {"12345", nullptr},
        {"12345.6", nullptr}, {"12a", nullptr},       {"-5", nullptr},     {"3 5", nullptr},
    };
    for (const Case& c : cases) {
        // "9999.99" takes all eight bytes with its terminator, so a fifth digit before the point
        // would not fit.
        char out[8] = "old";
        EXPECT_EQ(normalise_typed_amount(c.entry, out), c.want != nullptr) << c.entry;
        EXPECT_STREQ(out, c.want ? c.want : "old") << c.entry;
    }
}

// The result is a count, one for each rule broken: an account of fewer than five characters, one
// that begins with the check number, and one that ends with it. "1234" against "1234" breaks all
// three, "12341234" breaks two. The number in the middle ("99123499") is no fault, and an empty
// check number matches nothing.
TEST(Validate, AccountAgainstCheckNumber) {
    struct Case {
        const char* acct;
        const char* cknum;
        int refusals;
    };
    const Case cases[] = {
        {"99123499", "1234", 0},
        {"12349999", "1234", 1},
        {"99991234", "1234", 1},
        {"1234", "1234", 3},
        {"1234", "", 1},
        {"12345", "", 0},
        {"", "", 1},
        {"123", "1234", 1},
        {"12341234", "1234", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(account_refusals(c.acct, c.cknum), c.refusals) << c.acct << "/" << c.cknum;
}

// Nine digits in a row or grouped 3-2-4 by hyphens are accepted, and a trailing blank does no
// harm.
TEST(Validate, SocialSecurityNumber) {
    struct Case {
        const char* entry;
        bool ok;
        const char* stored;
    };
    const Case cases[] = {
        {"123-45-6789", true, "123456789"},  {"123456789", true, "123456789"},
        {"123456789 ", true, "123456789"},   {"12345678", false, "12345678"},
        {"123-456-789", false, "123456789"}, {"1234567890", false, "123456789"},
        {"12-345-6789", false, "123456789"}, {"", false, ""},
        {"123-45-678", false, "12345678"},
    };
    for (const Case& c : cases) {
        // out is written even when the entry is refused: "1234567890" leaves its first nine digits
        // there and "12-345-6789" all of its nine. A caller has to go by the result, not by how
        // the text looks.
        char out[10];
        EXPECT_EQ(compose_ssn(c.entry, out), c.ok) << c.entry;
        EXPECT_STREQ(out, c.stored) << c.entry;
    }
}

// The city ends at the first comma that follows other text. Commas at the very start are passed
// over and kept, so ",,Hull, QC" gives ",,Hull" and not an empty field.
TEST(Validate, CityPrefill) {
    const std::pair<const char*, const char*> cases[] = {
        {"Toronto, ON", "Toronto"}, {",,Hull, QC", ",,Hull"}, {"Montreal", "Montreal"}, {"", ""}, {"A,B,C", "A"},
    };
    for (auto [loc, want] : cases) {
        char out[31];
        city_prefill(loc, out, sizeof out);
        EXPECT_STREQ(out, want) << loc;
    }
}

// Only the setting N, in either case, compares the state with the list of codes, and there the
// code must be in capitals: "ny" is refused. With the other settings even an empty state passes.
TEST(Validate, StateCodesInBothSettings) {
    struct Case {
        const char* setting;
        const char* state;
        Verdict want;
    };
    const Case cases[] = {
        {"Y", "ON", Accepted}, {"Y", "", Accepted},    {"y", "XYZ", Accepted}, {"N", "ON", Refused},
        {"N", "NY", Accepted}, {"N", "VI", Accepted},  {"N", "WA", Accepted},  {"n", "ny", Refused},
        {"N", "", Refused},    {"X", "ONT", Accepted},  // unknown setting: Canadian
    };
    for (const Case& c : cases) {
        // A new board and terminal for each row, so the output searched below comes from this row
        // alone.
        test::TempBoard board;
        test::FakeTerminal term;
        user_misc = 3;
        set_field(is_canadian, c.setting);
        set_field(cur().state, c.state);
        starttime = term.wall();  // the caller has time to read the list
        timeleft = 3600;
        term.type_reading(test::kReads + "x");  // answers the pause after "states.msg"
        EXPECT_EQ(check_state(), c.want) << c.setting << " " << c.state;
        // Setting bit 0x20 turns 'N' into 'n', so both spellings allow two characters. The unknown
        // 'X' gets three, like Y.
        EXPECT_EQ(state_entry_length(), (c.setting[0] | 0x20) == 'n' ? 2 : 3);
        bool shown = term.output.find("STATES.MSG") != std::string::npos;
        // Compared in both directions: a refusal must put the list up, and an accepted state must
        // not.
        EXPECT_EQ(shown, c.want == Refused) << c.setting << " " << c.state;
        if (c.want == Refused) {
            // These three searches each start at the beginning of the output. They show that the
            // pieces are there, not the order they came in.
            EXPECT_NE(term.output.find("\x1b[11;0H"), std::string::npos);
            EXPECT_NE(term.output.find("\x1b[23;35H"), std::string::npos);
            EXPECT_NE(term.output.find("KTRINFO.MSG"), std::string::npos);
        }
    }
}

}  // namespace
