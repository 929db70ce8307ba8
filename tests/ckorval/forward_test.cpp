// The texts of the purchase information and the receipt, the zone lookup
// and the account type rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/forward.h"
#include "ckorval/record.h"
#include "ckorval/zones.h"
#include "tests/ckorval/forward_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::printable;

TEST(ZoneLookup, WholeNamesWithoutRegardToCase) {
    test::FakeTerminal term;
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {
        {"EST", 0x412C}, {"est", 0x412C}, {"eSt", 0x412C}, {"EDT", 0xC12C}, {"LON", 0x1000},
        {"VAN", 0x21E0}, {"KAT", 0x1159}, {"WEL", 0x12D0}, {"YDT", 0xC21C}, {"ES", 0},
        {"ESTX", 0},     {"XYZ", 0},      {"", 0},
    };
    for (const Case& c : cases) {
        std::memset(time_zone, 0, sizeof time_zone);
        std::memcpy(time_zone, c.name, std::min(std::strlen(c.name), sizeof time_zone));
        EXPECT_EQ(zone_lookup(), c.code) << c.name;
    }
}

TEST(AccountType, ProductionAccountRuleAndNames) {
    test::FakeTerminal term;
    trans = 1;
    for (char type : {'C', 'B', 'S'}) {
        cur().type_acct[0] = type;
        // The kept letter is tested first because the second call overwrites it with E; the loop
        // sets a new one for the next type.
        is_prod = 1;
        apply_account_rule();
        EXPECT_EQ(cur().type_acct[0], type);
        is_prod = 0;
        apply_account_rule();
        EXPECT_EQ(cur().type_acct[0], 'E');
    }
    EXPECT_STREQ(account_type_name('C'), "Checking");
    EXPECT_STREQ(account_type_name('B'), "Business Checking");
    EXPECT_STREQ(account_type_name('S'), "Personal Savings");
    EXPECT_STREQ(account_type_name('E'), "EFT - Production Account");
    EXPECT_STREQ(account_type_name(0), "");
}

TEST(OrderText, PurchaseInformationAndReceiptAsBuilt) {
    fwdtest::Board b;
    msg_text text;
    text.clear();
    build_order_text(text, false);
    EXPECT_EQ(printable(std::string(text.data(), text.size())), printable(fwdtest::fixture("purchase_info.txt")));
    text.clear();
    build_order_text(text, true);
    EXPECT_EQ(printable(std::string(text.data(), text.size())), printable(fwdtest::fixture("receipt.txt")));
}

// The order's time in the body is the time of the configured zone, as the
// messages' headers carry it, whatever the host's own zone is (UTC here);
// a zone the door does not know gives the time in UTC, as its stamp does.
TEST(OrderText, TimeInTheConfiguredZone) {
    const std::pair<const char*, const char*> cases[] = {
        {"EST", "Mon Jan 03 1994 09:05 am"}, {"EDT", "Mon Jan 03 1994 10:05 am"}, {"LON", "Mon Jan 03 1994 02:05 pm"},
        {"TOK", "Mon Jan 03 1994 11:05 pm"}, {"WEL", "Tue Jan 04 1994 02:05 am"}, {"XYZ", "Mon Jan 03 1994 02:05 pm"},
    };
    for (auto [zone, shown] : cases) {
        fwdtest::Board b;
        std::snprintf(time_zone, sizeof time_zone, "%s", zone);
        for (bool receipt : {false, true}) {
            msg_text text;
            text.clear();
            build_order_text(text, receipt);
            const std::string body(text.data(), text.size());
            EXPECT_NE(body.find(shown), std::string::npos) << zone << "\n" << printable(body).substr(0, 200);
        }
    }
}

// The numbers a sub-board's readers could see show only their last four
// characters; short ones have nothing to hide.
TEST(OrderText, SecretNumbersMasked) {
    fwdtest::Board b;
    // Four characters are shown whole, an empty number leaves its label alone, and the seven of
    // Q-12345 become three stars and 2345.
    set_field(cur().ck_acct, "1234");
    set_field(cur().ck_ssnum, "");
    set_field(cur().ck_dlnum, "Q-12345");
    msg_text text;
    text.clear();
    build_order_text(text, true);
    const std::string t(text.data(), text.size());
    EXPECT_NE(t.find("Account Number: \1w1234\r\n"), std::string::npos) << printable(t);
    EXPECT_NE(t.find("Social Security Number: \1w\r\n"), std::string::npos) << printable(t);
    EXPECT_NE(t.find("Drivers License Number: \1w***2345\r\n"), std::string::npos) << printable(t);
    EXPECT_EQ(t.find("Q-1"), std::string::npos);
}

// Fields filled to the last byte with no terminator, and a text that would
// outgrow its buffer, stay inside their bounds.
TEST(OrderText, FullFieldsAndLongTextsStayInBounds) {
    fwdtest::Board b;
    // Overwrites every terminator in the record, so a read that ran to the next zero byte would
    // leave its field.
    std::memset(&cur(), 'X', sizeof(trans_rec));
    msg_text text;
    text.clear();
    build_order_text(text, false);
    EXPECT_LT(text.size(), msg_text::kCapacity);
    // ck_dlnum is 29 bytes long, so a value that fills it shows as 25 stars and four characters.
    EXPECT_NE(std::string(text.data(), text.size()).find(std::string(25, '*') + "XXXX\r\n"), std::string::npos);

    text.clear();
    // Offers 12000 characters, more than the buffer takes; the size must stop at the capacity less
    // one, which leaves the last byte for the terminator.
    for (int i = 0; i < 40; ++i) text.add("%s", std::string(300, 'y').c_str());
    EXPECT_EQ(text.size(), msg_text::kCapacity - 1);
    EXPECT_EQ(std::string(text.data()).size(), text.size());
}

}  // namespace
