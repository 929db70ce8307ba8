// The door's information switches, answered with no host around it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/e2e_board.h"

namespace {

using test::PtySession;

TEST(Usage, HelpAndVersionNeedNoNodeDirectory) {
    struct Case {
        const char* arg;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"--help", {"Usage: ckorval [/C | /M | /V]", "  /C ", "  /M ", "  /V ", "SBBSNODE", "SBBSNNUM",
                    "CKORVAL_UTF8", "CKORVAL_SEND", "docs/INSTALL.md", "/M /RESEND",
                    "  10  an earlier transmission has no recorded outcome", "  --check ", "  --status ",
                    "  --init-door DIR ", CKORVAL_DOC_DIR "/INSTALL.md"}},
        {"-h", {"Usage: ckorval"}},
        {"--version", {"ckorval 1.2b (door kit 2.32)"}},
    };
    for (const Case& c : cases) {
        PtySession s({test::bin_path("ckorval"), c.arg}, "/", {{"SBBSNODE", ""}});
        EXPECT_EQ(s.wait_exit(), 0) << c.arg;
        for (const std::string& p : c.pieces)
            EXPECT_NE(s.raw().find(p), std::string::npos) << c.arg << " lacks " << p << "\n" << s.raw();
        EXPECT_EQ(s.raw().find("dorvetch"), std::string::npos) << c.arg;
    }
}

}  // namespace
