// Files of the door's directory written in place, with a symbolic link
// planted at their names: the link is never followed out of the directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "ckorval/amount.h"
#include "ckorval/datelog.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

namespace fs = std::filesystem;

TEST(DoorFiles, APlantedLinkIsNeverFollowed) {
    struct Case {
        const char* name;
        std::function<void()> run;
        int code;
        const char* said;  // a piece of what the caller is shown
    };
    const Case cases[] = {
        // A log that cannot be written is told; the session goes on.
        {"KORVAL.LOG", [] { write_log(); }, -1, "ERROR WRITING LOG FILE"},
        {"AMOUNT.2", [] { get_amount(); }, 1, " opening AMOUNT.2\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempBoard board;
        test::FakeTerminal term;
        board.init_kit();
        std::snprintf(node_number_text, sizeof node_number_text, "2");
        trans = 1;
        const std::string outside = board.root + "/outside";
        board.write_file(outside, "One year membership\r\n25.00\r\nN\r\n");
        ASSERT_EQ(::symlink(outside.c_str(), (board.door + "/" + c.name).c_str()), 0);
        term.type("   ");
        EXPECT_EQ(test::run_to_exit(c.run), c.code);
        EXPECT_NE(term.output.find(c.said), std::string::npos) << test::printable(term.output);
        EXPECT_EQ(board.read_file(outside), "One year membership\r\n25.00\r\nN\r\n");
    }
}

// The abort flag replaces a link at its name with a file of its own.
TEST(DoorFiles, TheAbortFlagReplacesALink) {
    test::TempBoard board;
    test::FakeTerminal term;
    board.init_kit();
    std::snprintf(node_number_text, sizeof node_number_text, "2");
    const std::string outside = board.root + "/outside";
    board.write_file(outside, "keep");
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (board.door + "/ABORTED.2").c_str()), 0);
    term.type("   ");
    EXPECT_EQ(test::run_to_exit([] { aborted_user(OnAbort::KeepSequence); }), 1);
    EXPECT_EQ(board.read_file(outside), "keep");
    const std::string flag = board.door + "/ABORTED.2";
    EXPECT_FALSE(fs::is_symlink(flag));
    EXPECT_EQ(board.read_file(flag), "aborted\r\n");
    struct stat st;
    ASSERT_EQ(::stat(flag.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
