// The caller's session from the store on: stored, logged, forwarded, and
// the exit code; a counter that cannot be written is reported where the
// caller still sees it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "ckorval/entry.h"
#include "platform/sysio.h"
#include "tests/ckorval/dbf_fixture.h"
#include "tests/ckorval/forward_fixture.h"

namespace {

int renames;
// The second rename (sequence.num's, after DAILY.DBF's) fails.
int second_rename_fails(const char* from, const char* to) {
    if (++renames == 2) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

TEST(SessionEnd, StoredLoggedForwardedThenExitCode) {
    for (bool counter_fails : {false, true}) {
        fwdtest::Board b;
        renames = 0;
        if (counter_fails) plat::sys().rename = second_rename_fails;
        const int code = test::run_to_exit([] { finish_session(); });
        plat::reset_sys();

        const std::string& out = b.term.output;
        EXPECT_EQ(code, counter_fails ? 1 : 0) << counter_fails;
        EXPECT_EQ(dbftest::slurp("DAILY.DBF").size(), 1461u) << counter_fails;
        EXPECT_NE(dbftest::slurp("KORVAL.LOG").find("Pat"), std::string::npos) << counter_fails;
        EXPECT_EQ(fwdtest::read_base(b.base).size(), 2u) << counter_fails;
        const size_t done = out.find("All Done......");
        ASSERT_NE(done, std::string::npos) << test::printable(out);
        const size_t line = out.find("Error opening sequence.num");
        if (counter_fails) {
            // After the messages' screen clear, so the caller sees it.
            EXPECT_NE(line, std::string::npos) << test::printable(out);
            EXPECT_GT(line, done) << test::printable(out);
            EXPECT_FALSE(dbftest::exists("sequence.num"));
        } else {
            EXPECT_EQ(line, std::string::npos) << test::printable(out);
            EXPECT_EQ(dbftest::slurp("sequence.num"), "2");
        }
    }
}

}  // namespace
