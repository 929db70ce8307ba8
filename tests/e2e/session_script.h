// A caller's complete session on the sample board, typed into the real door:
// savings account, the caller's own details taken as offered, a social
// security number as the verification item.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_session.h"

namespace e2e {

// Waits for the prompt, lets the screen settle, types the keys.
inline void answer(test::PtySession& s, const std::string& prompt, const std::string& keys) {
    ASSERT_TRUE(s.wait_text(prompt)) << "waiting for " << prompt << "\n" << s.screen();
    s.settle(60);
    s.type(keys);
}

// Pays by savings check and waits for the end of the session.
inline void pay_by_savings(test::PtySession& s) {
    answer(s, "Do you authorize", "Y");
    answer(s, "Do you have a check", "Y");
    answer(s, "Which account type", "S");
    for (const char* prompt : {"Type your first name", "If the account is in two names", "Type the street address",
                               "Type the city printed", "Type the code, as ON", "Type the postal code",
                               "Type it with the area code"})
        answer(s, prompt, "\r");
    answer(s, "symbols at the bottom left", "12345-678\r");
    answer(s, "The digits after the routing number", "99887766\r");
    answer(s, "Type a number to change it", "s");
    answer(s, "Which one (D, S or A)?", "S");
    answer(s, "Type its nine digits", "123456789\r");
    answer(s, "Thank you, your check has been accepted", "x");
    ASSERT_TRUE(s.wait_text("All Done......", 20000)) << s.screen();
}

}  // namespace e2e
