// The host's files with something else in their place: a FIFO nobody
// writes (which a blocking open would wait on for ever) or a folder. Each
// is refused at once with the message its reader gives for a missing file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "doorkit/nodemsg.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace {

namespace fs = std::filesystem;
using test::FakeTerminal;
using test::TempBoard;

void put_in_place(const std::string& path, bool fifo) {
    fs::remove(path);
    if (fifo) ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
    else fs::create_directory(path);
}

TEST(HostFiles, AFifoOrAFolderInTheirPlaceIsRefusedAtOnce) {
    ::alarm(30);  // a blocking open would hang here: end the run instead
    struct Case {
        const char* what;
        std::function<std::string(const TempBoard&)> file;
        int code;  // of initdata
        std::function<std::string(const TempBoard&)> said;
    };
    const Case cases[] = {
        {"drop file", [](const TempBoard& b) { return b.node_dir + "XTRN.DAT"; }, 1,
         [](const TempBoard& b) { return "Can't open " + b.node_dir + "XTRN.DAT\n"; }},
        {"node file", [](const TempBoard& b) { return b.ctrl + "NODE.DAB"; }, 1,
         [](const TempBoard& b) { return "\r\n\aError opening " + b.ctrl + "NODE.DAB\r\n"; }},
        {"user names", [](const TempBoard& b) { return b.data + "USER/NAME.DAT"; }, 1,
         [](const TempBoard& b) { return "\r\n\aError opening " + b.data + "USER/NAME.DAT\r\n"; }},
        // The one-time status file is only taken when it is a plain file.
        {"status hand-over", [](const TempBoard& b) { return b.node_dir + "INTRSBBS.DAT"; }, 0,
         [](const TempBoard&) { return std::string(); }},
    };
    for (bool fifo : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (fifo ? " as a FIFO" : " as a folder"));
            FakeTerminal term;
            TempBoard board;
            put_in_place(c.file(board), fifo);
            EXPECT_EQ(test::run_to_exit([&] {
                          board.init_kit();
                          return 0;
                      }),
                      c.code);
            EXPECT_NE(term.output.find(c.said(board)), std::string::npos) << test::printable(term.output);
            EXPECT_TRUE(fs::exists(c.file(board)));
        }
    }
    ::alarm(0);
}

TEST(HostFiles, DisplayAndMessageFilesInTheirPlace) {
    ::alarm(30);
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        FakeTerminal term;
        TempBoard board;
        board.init_kit();
        term.output.clear();
        put_in_place(board.door + "/WELCOME.MSG", fifo);
        char name[] = "welcome.msg";
        printfile(name);
        EXPECT_EQ(term.output, "\nFile not Found: WELCOME.MSG\r\n");
        term.output.clear();
        // A user's message file: nothing waits in it, and nothing is added.
        const std::string mine = board.data + "MSGS/0002.MSG";
        put_in_place(mine, fifo);
        getsmsg(2);
        EXPECT_EQ(term.output, "");
        EXPECT_FALSE(putsmsg(2, "Hi\r\n"));
        EXPECT_NE(term.output.find("Error opening/creating"), std::string::npos) << test::printable(term.output);
    }
    ::alarm(0);
}

}  // namespace
