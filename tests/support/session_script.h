// A caller's session typed into the real door: prompts awaited on the
// rendered screen, answers typed as a caller would.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_session.h"

namespace test {

// Waits for a prompt's text, lets the screen settle, then types. Session
// is a PtySession or any caller's connection with the same calls.
template <class Session>
void answer(Session& s, const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(s.wait_text(prompt)) << "waiting for " << prompt << "\n" << s.screen();
    s.settle(60);
    s.type(keys);
}

// A checking session with the caller's own data offered by the board, from
// the welcome screen to the closing screen's pause, the verification item
// given.
template <class Session>
void reach_closing_screen(Session& s, const std::string& check_number = "1234") {
    answer(s, "Do you authorize", "Y");
    answer(s, "Do you have a check", "Y");
    answer(s, "Which account type", "C");
    for (const char* prompt :
         {"Type your first name", "If the account is in two names", "Type the street address", "Type the city printed",
          "Type the code, as ON", "Type the postal code", "Type it with the area code"})
        answer(s, prompt, "\r");
    answer(s, "Type the number printed in the top right", check_number + "\r");
    answer(s, "symbols at the bottom left", "12345-678\r");
    answer(s, "The digits after the routing number", "99887766\r");
    answer(s, "Type a number to change it", "s");
    answer(s, "Which one (D, S or A)?", "D");
    answer(s, "Type it after the province code", "1234567\r");
    ASSERT_TRUE(s.wait_text("Thank you, your check has been accepted")) << s.screen();
    ASSERT_TRUE(s.wait_text("[Hit a key]")) << s.screen();
}

// The whole session, the closing screen's pause answered; the door's exit
// code.
template <class Session>
int pay_by_checking(Session& s, const std::string& check_number = "1234") {
    reach_closing_screen(s, check_number);
    s.settle(60);
    s.type("x");
    return s.wait_exit(20000);
}

}  // namespace test
