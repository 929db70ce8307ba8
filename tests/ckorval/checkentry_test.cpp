// The check entry dialogue in process, with scripted keys; the screen is
// rendered by libvterm from the captured bytes.
#include <gtest/gtest.h>

#include "ckorval/checkentry.h"
#include "ckorval/checkform.h"
#include "tests/ckorval/check_fixture.h"

namespace {

using test::CheckCaller;
using test::VScreen;

TEST(CheckEntry, Smoke) {
    CheckCaller c('C');
    int code = c.run("\r\r\r\r\r\r\r1234\r12345-678\r987654321\r\rS", get_check_info);
    EXPECT_EQ(code, -1);
    VScreen s(c.term.output);
    std::cout << s.screen();
}

}  // namespace
