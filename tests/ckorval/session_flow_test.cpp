// The caller's session up to the amount file, in process with scripted
// keys: the two questions, the account type, and the screens that follow
// each answer (display files replaced by markers, followed in order).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ckorval/entry.h"
#include "tests/ckorval/check_fixture.h"

namespace {

using Files = std::vector<std::string>;

TEST(SessionFlow, QuestionsAndAccountType) {
    const Files abort_screen = {"aborted", "ktrinfo"};
    auto then = [](Files a, const Files& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::string keys;  // blanks answer the pauses
        char type;         // the account type set, 0 for none
        Files shown;
    } cases[] = {
        {"No at the first question", "N ", 0, then({"welcome", "verify"}, abort_screen)},
        {"Ctrl-C at the first question is No; the abort screen is whole", "\x03 ", 0,
         then({"welcome", "verify"}, abort_screen)},
        {"No at the second question", "YN  ", 0, then({"welcome", "verify", "accountq", "noinfo"}, abort_screen)},
        {"Ctrl-C at the second question shows the notice too", "Y\x03  ", 0,
         then({"welcome", "verify", "accountq", "noinfo"}, abort_screen)},
        {"digits and other letters ignored, Enter asks again, lower case taken", "YY9x\rc  ", 'C',
         then({"welcome", "verify", "accountq", "wichtype", "wichtype"}, abort_screen)},
        {"business checking", "YYb  ", 'B', then({"welcome", "verify", "accountq", "wichtype"}, abort_screen)},
        {"savings", "YYS  ", 'S', then({"welcome", "verify", "accountq", "wichtype"}, abort_screen)},
        {"ESC abandons", "YY\x1b ", 0, then({"welcome", "verify", "accountq", "wichtype"}, abort_screen)},
    };
    for (const Case& c : cases) {
        test::CheckCaller caller(0);
        caller.marker_files();
        // No amount file: a session that gets past the account type ends
        // at once through the abort path (a pause before its screen clears).
        EXPECT_EQ(caller.run(c.keys, run_session), 1) << c.what;
        EXPECT_EQ(cur().type_acct[0], c.type) << c.what;
        EXPECT_EQ(caller.shown(), c.shown) << c.what;
    }
}

}  // namespace
