// A complete caller's session on the sample board: the purchase information
// and the receipt end up in its e-mail base, readable with the reader tool.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/forward_e2e.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace {

using test::E2EBoard;
using test::PtySession;

using test::answer;

using fwde2e::Posted;
using fwde2e::read_all;

// Drives the door through the savings path in a pseudo-terminal, then checks the outcome three
// ways: on the caller's screen, in the base as the library reads it, and on the reader tool's
// screen. The order matters, since the base is read only once the door has exited.
TEST(ForwardSession, SavingsSessionLeavesBothMessagesInTheMailBase) {
    E2EBoard board;
    auto s = board.start();
    // Questions settled by one key get just that key, while typed fields end with Return.
    answer(*s, "Do you authorize", "Y");
    answer(*s, "Do you have a check", "Y");
    answer(*s, "Which account type", "S");
    // No name is typed here, so the "John Caller" expected in the messages doesn't come from these
    // keys.
    for (const char* prompt :
         {"Type your first name", "If the account is in two names", "Type the street address", "Type the city printed",
          "Type the code, as ON", "Type the postal code", "Type it with the area code"})
        answer(*s, prompt, "\r");
    answer(*s, "symbols at the bottom left", "12345-678\r");
    answer(*s, "The digits after the routing number", "99887766\r");
    answer(*s, "Type a number to change it", "s");
    answer(*s, "Which one (D, S or A)?", "S");
    answer(*s, "Type its nine digits", "123456789\r");
    answer(*s, "Thank you, your check has been accepted", "x");
    ASSERT_TRUE(s->wait_text("All Done......", 20000)) << s->screen();
    // Exit code 0 marks a completed session; an abandoned one ends with 1.
    EXPECT_EQ(s->wait_exit(20000), 0) << s->screen();
    EXPECT_GT(s->find_row("Forwarding your purchase information to The Sysop..."), 0) << s->screen();
    EXPECT_GT(s->find_row("Forwarding your receipt to your mailbox ..."), 0) << s->screen();

    const std::string base = board.root + "/data/MAIL";
    const auto msgs = read_all(base);
    // read_all gives an empty list when the base can't be opened, so this stops the test before
    // msgs[0] and msgs[1] are indexed.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].to, "The Sysop");
    EXPECT_EQ(msgs[0].from, "John Caller");
    // The keys are user numbers: 1 for the sysop, 2 for the caller. The receipt's generated sender
    // has 0.
    EXPECT_EQ(msgs[0].index.to_key, 1);
    EXPECT_EQ(msgs[0].index.from_key, 2);
    EXPECT_NE(msgs[0].text.find("Account Type: \1wPersonal Savings\r\n"), std::string::npos);
    // Of the typed 123456789 only the last four digits may appear, as *****6789. The byte 1 and
    // "w" between label and value are part of the stored text, so the search includes them.
    EXPECT_NE(msgs[0].text.find("Social Security Number: \1w*****6789\r\n"), std::string::npos);
    EXPECT_EQ(msgs[0].text.find("123456789"), std::string::npos);
    EXPECT_NE(msgs[0].text.find("Account Number: \1w"), std::string::npos);
    // The label must be there, but the account number must not appear in full.
    EXPECT_EQ(msgs[0].text.find("99887766"), std::string::npos);
    EXPECT_EQ(msgs[1].to, "John Caller");
    EXPECT_EQ(msgs[1].from, "Pavlix Receipt Generator");
    EXPECT_EQ(msgs[1].index.to_key, 2);
    EXPECT_EQ(msgs[1].index.from_key, 0);
    for (const Posted& m : msgs) EXPECT_EQ(m.subj, "Purchase Information");

    // The sysop's reader shows both.
    const char* const from[] = {"John Caller", "Pavlix Receipt Generator"};
    const char* const to[] = {"The Sysop", "John Caller"};
    // Message numbers start at 1 and the arrays at 0, so n = 2 checks from[1], the receipt.
    for (int n = 1; n <= 2; ++n) {
        PtySession reader({test::bin_path("mbread"), base, std::to_string(n)}, board.door());
        EXPECT_EQ(reader.wait_exit(), 0);
        EXPECT_GT(reader.find_row(std::string("From   : ") + from[n - 1]), 0) << reader.screen();
        EXPECT_GT(reader.find_row(std::string("To     : ") + to[n - 1]), 0) << reader.screen();
        EXPECT_GT(reader.find_row("Subject: Purchase Information"), 0) << reader.screen();
        EXPECT_GT(reader.find_row("Placed the following Order on:"), 0) << reader.screen();
    }
}

}  // namespace
