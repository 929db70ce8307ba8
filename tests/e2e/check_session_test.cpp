// The caller's session in a pseudo-terminal, the real door on the sample
// board: one whole check for each account type, read off the rendered
// screen by row, column and colour; and the refusal that ends a session.
#include <gtest/gtest.h>

#include <string>

#include "tests/ckorval/check_expect.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace {

using test::E2EBoard;
using test::PtySession;

using test::expect_label;
using test::expect_value;

using test::answer;

// Enter from the address to the telephone: the caller's own data offered.
void keep_address_to_phone(PtySession& s) {
    for (const char* prompt : {"Type the street address", "Type the city printed", "Type the code, as ON",
                               "Type the postal code", "Type it with the area code"})
        answer(s, prompt, "\r");
}

// The bank's numbers, then the check as the confirmation shows it.
void bank_numbers(PtySession& s, bool check_number) {
    if (check_number) answer(s, "Type the number printed in the top right", "1234\r");
    answer(s, "symbols at the bottom left", "12345-678\r");
    answer(s, "The digits after the routing number", "99887766\r");
}

void at_confirmation(PtySession& s) {
    ASSERT_TRUE(s.wait_text("Type a number to change it")) << s.screen();
    s.settle(300);  // the warning's last colour
}

// The verification item and the closing screen; the session ends with 0.
void finish(PtySession& s, const std::string& confirm, const std::string& item, const std::string& keys) {
    s.type(confirm);
    answer(s, "Which one (D, S or A)?", item);
    answer(s, item == "D" ? "Type it after the province code" : "Type its nine digits", keys);
    answer(s, "Thank you, your check has been accepted", "x");
    EXPECT_EQ(s.wait_exit(20000), 0) << s.screen();
}

// From the welcome screen to the first field of the check.
void open_check(PtySession& s, char type) {
    answer(s, "Do you authorize", "Y");
    answer(s, "Do you have a check", "Y");
    answer(s, "Which account type", std::string(1, type));
}

// The check's own colours: cyan ground, edges and the amount box.
void expect_check_drawn(const PtySession& s) {
    for (int r = 1; r <= 11; ++r) {
        EXPECT_EQ(s.cell(r, 1).bg, 6) << r;
        EXPECT_EQ(s.cell(r, 79).bg, 6) << r;
        EXPECT_EQ(s.cell(r, 79).fg, 0) << r;
    }
    EXPECT_EQ(s.cell(5, 60).fg, 4);
    EXPECT_TRUE(s.cell(5, 60).bold);
    EXPECT_EQ(s.row(8).substr(50, 7), "Dollars");
}

TEST(CheckSession, CheckingWithSecondNameAndCityChange) {
    E2EBoard board;
    board.write("door/AMOUNT.1", "One year membership\r\n25.00\r\nY\r\n");
    auto s = board.start();
    open_check(*s, 'C');
    answer(*s, "Type your first name", "Peter Parker\r");
    answer(*s, "If the account is in two names", "Mary Jane Watson\r");
    keep_address_to_phone(*s);
    bank_numbers(*s, true);
    answer(*s, "The amount of your order", "125\r");
    answer(*s, "Type a number to change it", "3");
    answer(*s, "Type the city printed", "Mississauga\r");
    at_confirmation(*s);

    expect_check_drawn(*s);
    expect_value(*s, 2, 2, "Peter Parker");
    expect_label(*s, 2, 14, " or");
    expect_label(*s, 2, 27, "Phone:");
    expect_value(*s, 2, 33, "4165551234");
    expect_value(*s, 3, 2, "Mary Jane Watson");
    expect_label(*s, 3, 70, "CK# ");
    expect_value(*s, 3, 74, "1234");
    expect_value(*s, 4, 2, "12 Main Street");
    expect_value(*s, 5, 2, "Mississauga, ON  M5V 2T6");
    EXPECT_EQ(s->row(5).substr(25, 34), std::string(34, ' '));
    expect_value(*s, 6, 61, "125.00");
    expect_value(*s, 7, 16, "CKORVAL Sample Board Shop");
    expect_value(*s, 8, 3, "125 Dollars and 00/100s");
    expect_value(*s, 10, 4, "12345-678");
    expect_value(*s, 10, 18, "99887766");
    // The date of the check at (3,60): MM/DD/YY.
    const std::string date = s->row(3).substr(59, 8);
    EXPECT_EQ(date.size(), 8u);
    EXPECT_EQ(date[2], '/');
    EXPECT_EQ(date[5], '/');
    // The warning in yellow on light grey at (13,53).
    EXPECT_EQ(s->row(13).substr(52, 24), "(CHECK CAREFULLY PLEASE)");
    EXPECT_EQ(s->cell(13, 53).fg, 3);
    EXPECT_EQ(s->cell(13, 53).bg, 7);
    // The cursor waits at the question, after the warning has flashed.
    const int question = s->find_row("to abandon:");
    ASSERT_GT(question, 0) << s->screen();
    EXPECT_EQ(s->cursor_row(), question);
    EXPECT_EQ(s->cursor_col(), static_cast<int>(s->row(question).size()) + 2);
    // The question's own colours, not the check's cyan behind it.
    const int heading = s->find_row("Is everything on the check right?");
    ASSERT_GT(heading, 0);
    EXPECT_NE(s->cell(heading, 1).bg, 6);

    finish(*s, "S", "D", "1234567\r");
}

TEST(CheckSession, BusinessChecking) {
    E2EBoard board;
    auto s = board.start();
    open_check(*s, 'B');
    answer(*s, "Type the name of the business", "Acme Widgets\r");
    answer(*s, "who signs for the company", "Jane Doe\r");
    keep_address_to_phone(*s);
    bank_numbers(*s, true);
    at_confirmation(*s);

    expect_check_drawn(*s);
    expect_value(*s, 2, 2, "Acme Widgets");
    expect_label(*s, 2, 14, " by");
    expect_label(*s, 2, 19, "Phone:");
    expect_value(*s, 2, 25, "4165551234");
    expect_value(*s, 3, 2, "Jane Doe");
    expect_value(*s, 3, 74, "1234");
    expect_value(*s, 5, 2, "Toronto, ON  M5V 2T6");
    expect_value(*s, 6, 61, "25.00");  // the amount file allows no change
    expect_value(*s, 8, 3, "25 Dollars and 00/100s");
    expect_value(*s, 10, 4, "12345-678");
    expect_value(*s, 10, 18, "99887766");

    finish(*s, "\r", "S", "123-45-6789\r");  // Enter saves
}

TEST(CheckSession, Savings) {
    E2EBoard board;
    auto s = board.start();
    open_check(*s, 'S');
    answer(*s, "Type your first name", "\r");
    answer(*s, "If the account is in two names", "\r");
    keep_address_to_phone(*s);
    bank_numbers(*s, false);
    at_confirmation(*s);

    expect_check_drawn(*s);
    expect_value(*s, 2, 2, "John Caller");
    EXPECT_EQ(s->row(2).substr(12, 3), "   ");  // no "or" without a second name
    expect_label(*s, 2, 26, "Phone:");
    expect_value(*s, 2, 32, "4165551234");
    EXPECT_EQ(s->row(3).substr(68, 10), std::string(10, ' '));  // no check number
    expect_value(*s, 5, 2, "Toronto, ON  M5V 2T6");
    expect_value(*s, 6, 61, "25.00");

    finish(*s, "s", "S", "123456789\r");
}

TEST(CheckSession, ThirdRefusedRoutingNumberEndsTheSession) {
    E2EBoard board;
    auto s = board.start();
    open_check(*s, 'C');
    answer(*s, "Type your first name", "\r");
    answer(*s, "If the account is in two names", "\r");
    keep_address_to_phone(*s);
    answer(*s, "Type the number printed in the top right", "1234\r");
    answer(*s, "symbols at the bottom left", "00011-001\r");
    answer(*s, "That is not a routing number", "x");
    answer(*s, "symbols at the bottom left", "45678-123\r");
    answer(*s, "That is not a routing number", "x");
    answer(*s, "symbols at the bottom left", "12345678\r");
    ASSERT_TRUE(s->wait_text("Your check has been cancelled")) << s->screen();
    s->settle(200);
    s->type("xx");
    EXPECT_EQ(s->wait_exit(), 1) << s->screen();
    EXPECT_TRUE(board.exists("door/ABORTED.1"));
    EXPECT_FALSE(board.exists("door/DAILY.DBF"));
}

}  // namespace
