// The door's information switches, answered with no host around it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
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
        {"--help",
         {"Usage: ckorval [/C | /M | /V]", "  /C ", "  /M ", "  /V ", "SBBSNODE", "SBBSNNUM", "CKORVAL_UTF8",
          "CKORVAL_SEND", "docs/INSTALL.md", "/M /RESEND", "  10  an earlier transmission has no recorded outcome",
          "  --check ", "  --status ", "  --init-door DIR ", CKORVAL_DOC_DIR "/INSTALL.md"}},
        {"-h", {"Usage: ckorval"}},
        {"--version", {"ckorval 1.2b (door kit 2.32)"}},
    };
    for (const Case& c : cases) {
        // The root directory and an empty SBBSNODE leave the door no node directory to find, so an
        // answer proves that these switches are handled before one is looked for.
        PtySession s({test::bin_path("ckorval"), c.arg}, "/", {{"SBBSNODE", ""}});
        EXPECT_EQ(s.wait_exit(), 0) << c.arg;
        for (const std::string& p : c.pieces)
            EXPECT_NE(s.raw().find(p), std::string::npos) << c.arg << " lacks " << p << "\n" << s.raw();
        EXPECT_EQ(s.raw().find("dorvetch"), std::string::npos) << c.arg;
    }
}

// Every environment variable the door's sources read is in --help.
TEST(Usage, HelpListsEveryEnvironmentVariableTheDoorReads) {
    std::set<std::string> read;
    // Finds only calls with the name written out as a literal; a name passed through a variable or
    // constant goes unnoticed. The re delimiter is needed because the pattern itself contains a
    // parenthesis followed by a quote, which would end a plain raw string.
    const std::regex getenv_call(R"re(getenv\("([A-Z_0-9]+)"\))re");
    for (const char* dir : {"ckorval", "doorkit", "platform", "mblib"})
        for (const auto& e : std::filesystem::directory_iterator(std::string(CKORVAL_SOURCE_DIR) + "/" + dir)) {
            std::ifstream f(e.path());
            std::stringstream ss;
            ss << f.rdbuf();
            // Must be a named string that outlives the loop below, as the regex iterator and its
            // matches point into it.
            const std::string src = ss.str();
            for (std::sregex_iterator m(src.begin(), src.end(), getenv_call), end; m != end; ++m) read.insert((*m)[1]);
        }
    // Without this floor a pattern that no longer matched would leave the set empty, and the loop
    // below would pass without checking anything.
    ASSERT_GE(read.size(), 4u);
    PtySession s({test::bin_path("ckorval"), "--help"}, "/", {{"SBBSNODE", ""}});
    EXPECT_EQ(s.wait_exit(), 0);
    // The blanks on both sides make it a whole-name match: a line for CKORVAL_SEND_LIMIT does not
    // count as one for CKORVAL_SEND.
    for (const std::string& name : read) EXPECT_NE(s.raw().find("  " + name + " "), std::string::npos) << name;
}

// Started without SBBSNODE and without a node directory the door names
// itself as it was started and what it needs; a first argument that is not
// a switch is the node directory when SBBSNODE is unset, and SBBSNODE wins
// when both are given.
TEST(Usage, NodeDirectoryFromTheEnvironmentOrTheCommandLine) {
    test::E2EBoard board;
    const std::string alias = board.root + "/paydoor";
    // Starting through a link of another name shows whether the usage text repeats the name as
    // typed or the program behind it.
    std::filesystem::create_symlink(test::bin_path("ckorval"), alias);
    {
        PtySession s({alias, "/V"}, board.door(), {{"SBBSNODE", ""}});
        EXPECT_EQ(s.wait_exit(), 1);
        // The explicit std::string elements are required: a braced list in a range-for must have
        // elements of one type.
        for (const std::string& p : {"Usage: " + alias + " ", std::string("SBBSNODE"), std::string("SBBSNNUM")})
            EXPECT_NE(s.raw().find(p), std::string::npos) << "lacks " << p << "\n" << s.raw();
        EXPECT_EQ(s.raw().find("dorvetch"), std::string::npos) << s.raw();
        EXPECT_EQ(s.raw().find("command line"), std::string::npos) << s.raw();
    }
    struct Case {
        std::string sbbsnode;
        std::vector<std::string> args;
    } cases[] = {
        {"", {test::bin_path("ckorval"), board.node_dir(1)}},
        {"", {test::bin_path("ckorval"), "/c", board.node_dir(1)}},
        {board.node_dir(1), {test::bin_path("ckorval"), board.root + "/no-such-node"}},
    };
    // The third case names a directory that does not exist, so its screen can appear only if
    // SBBSNODE wins over the argument.
    for (const Case& c : cases) {
        PtySession s(c.args, board.door(), {{"SBBSNODE", c.sbbsnode}, {"SBBSNNUM", "1"}, {"TERM", "ansi"}});
        // Only the /c case has three arguments, and it should reach the configuration screen; the
        // other two should reach the caller's first question.
        const bool config = c.args.size() > 2;
        EXPECT_TRUE(s.wait_text(config ? "Merchant" : "Do you authorize")) << c.args.back() << "\n" << s.screen();
        // Both screens wait for a key, so the session is ended by hanging up. The exit code is not
        // checked here, but the wait keeps two cases from running on node 1 at once.
        s.hangup();
        s.wait_exit();
    }
}

}  // namespace
