// The verification item in process: the choice, the licence with its
// province prefix, the social security number in both typed forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ckorval/checkform.h"
#include "ckorval/doorstate.h"
#include "ckorval/verify.h"
#include "doorkit/output.h"
#include "tests/ckorval/check_fixture.h"

namespace {

using test::CheckCaller;
using test::kReads;
using test::VScreen;
using Files = std::vector<std::string>;

// A caller at the verification question, the check drawn above it.
struct Verifier : CheckCaller {
    Verifier() : CheckCaller('C') {
        // The licences expected below begin with this code: "1234567" is stored as "ON-1234567".
        set_field(cur().state, "ON");
        // The screen tests replay the whole captured output, so the check must be drawn into it
        // before the question is run.
        cls();
        draw_check();
    }
};

// The first key, D or d, makes the choice and the rest up to Enter is the number. Five characters
// are refused with errdlnum and indlnum comes up again, while "12345" with two blanks behind it
// passes as seven.
TEST(Verify, DriversLicence) {
    struct Case {
        std::string keys;
        const char* stored;
        Files shown;
    };
    const Case cases[] = {
        {"D1234567\r", "ON-1234567", {"ktrinfo", "indlnum"}},
        {"d12345\r" + kReads + "x1234567\r", "ON-1234567", {"ktrinfo", "indlnum", "errdlnum", "indlnum"}},
        // A key typed ahead of the error does not answer its pause.
        {"d12345\rx" + kReads + "x1234567\r", "ON-1234567", {"ktrinfo", "indlnum", "errdlnum", "indlnum"}},
        {"\rD1234567\r", "ON-1234567", {"inverfy", "ktrinfo", "indlnum"}},  // Enter asks again
        {"D12345  \r", "ON-12345  ", {"ktrinfo", "indlnum"}},               // trailing blanks count
    };
    for (const Case& k : cases) {
        Verifier v;
        v.marker_files();
        // -1 is the result when the question was answered. Abandoning it gives 1, as in
        // AbandonAndIgnoredKeys.
        ASSERT_EQ(v.run(k.keys, get_secure_method), -1) << k.keys;
        EXPECT_STREQ(cur().ck_dlnum, k.stored) << k.keys;
        EXPECT_STREQ(cur().ck_ssnum, "");
        Files shown = v.shown();
        // Has to stop the test here: front() and begin() + 1 below need at least one entry.
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), "inverfy");
        // The question comes first in each row, so the table lists what follows it.
        EXPECT_EQ(Files(shown.begin() + 1, shown.end()), k.shown) << k.keys;
    }
}

TEST(Verify, SocialSecurityNumberInBothForms) {
    struct Case {
        std::string keys;
        bool refused_first;
    };
    // "12-3456789" has nine digits and is still refused, because its hyphens do not group them
    // 3-2-4.
    const Case cases[] = {
        {"S123-45-6789\r", false},
        {"s123456789\r", false},
        {"S12345\r" + kReads + "x123456789\r", true},
        {"S12-3456789\r" + kReads + "x123-45-6789\r", true},
        {"S12345\rx" + kReads + "x123456789\r", true},  // typed ahead of the error: dropped
    };
    for (const Case& k : cases) {
        Verifier v;
        ASSERT_EQ(v.run(k.keys, get_secure_method), -1) << k.keys;
        EXPECT_STREQ(cur().ck_ssnum, "123456789") << k.keys;
        EXPECT_STREQ(cur().ck_dlnum, "");
        VScreen s(v.term.output);
        // The label and number take 14 cells, so the last two of the 16 must be blank.
        EXPECT_EQ(s.text(2, 45, 16), "SSN: 123456789  ") << s.screen();
        // Column 50 is the first digit, five cells after the label starts at 45. It is black on
        // cyan.
        EXPECT_EQ(s.cell(2, 50).fg, 0);
        EXPECT_EQ(s.cell(2, 50).bg, 6);
        EXPECT_TRUE(s.cell(2, 45).bold);
        const bool refused = v.term.output.find("not a social security number") != std::string::npos;
        EXPECT_EQ(refused, k.refused_first) << k.keys;
    }
}

TEST(Verify, LicenceShownOnTheCheck) {
    Verifier v;
    ASSERT_EQ(v.run("D1234567\r", get_secure_method), -1);
    VScreen s(v.term.output);
    EXPECT_EQ(s.text(2, 45, 14), "DL: ON-1234567");
    EXPECT_TRUE(s.cell(2, 45).bold);
    EXPECT_EQ(s.cell(2, 49).fg, 0);
    EXPECT_EQ(s.cell(2, 49).bg, 6);
    // The licence ends in column 58. The cells behind it must hold nothing left over from the
    // drawn check.
    EXPECT_EQ(s.text(2, 59, 16), std::string(16, ' '));
}

// The question appears once in the list, so an ignored key does not show it again as Enter does.
TEST(Verify, AbandonAndIgnoredKeys) {
    Verifier v;
    v.marker_files();
    // The literal is split after the escape byte. Joined, the 9 and the A would be read as further
    // digits of the hexadecimal escape.
    EXPECT_EQ(v.run("x\x1b"
                    "9Axx",
                    get_secure_method),
              1);
    EXPECT_EQ(v.shown(), (Files{"inverfy", "aborted", "ktrinfo"}));
}

// Ctrl-C neither abandons the item nor stores anything. The question is put up a second time and
// the S after it is taken as usual.
TEST(Verify, CtrlCAsksAgain) {
    Verifier v;
    v.marker_files();
    ASSERT_EQ(v.run("\x03S123456789\r", get_secure_method), -1);
    EXPECT_EQ(v.shown(), (Files{"inverfy", "inverfy", "ktrinfo", "inssn"}));
    EXPECT_STREQ(cur().ck_ssnum, "123456789");
}

}  // namespace
