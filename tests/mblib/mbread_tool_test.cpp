// The reader tool on a base built here: the list and one message.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "doorkit/atext.h"
#include "tests/mblib/mb_fixture.h"
#include "tests/support/fake_terminal.h"

namespace {

// Runs a program (no shell) and returns its standard output and exit
// status; with on_terminal its output goes to a pseudo-terminal.
std::pair<std::string, int> run(const std::vector<std::string>& args, bool on_terminal = false) {
    int out[2];
    if (on_terminal) {
        out[0] = posix_openpt(O_RDWR | O_NOCTTY);
        if (out[0] < 0 || grantpt(out[0]) != 0 || unlockpt(out[0]) != 0) return {"", -1};
        out[1] = open(ptsname(out[0]), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(out[1], &tio);
        cfmakeraw(&tio);  // bytes as written, no CR added
        tcsetattr(out[1], TCSANOW, &tio);
    } else if (pipe(out) != 0) {
        return {"", -1};
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (!on_terminal) close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    int st = 0;
    if (on_terminal) {
        // The terminal stays open on this side; read until the child is gone.
        waitpid(pid, &st, 0);
        close(out[1]);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
    }
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    if (!on_terminal) waitpid(pid, &st, 0);
    return {text, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

const std::string kTool = std::string(CKORVAL_BIN_DIR) + "/mbread";

TEST(ReaderTool, ListsAndShowsMessages) {
    mbtest::TempBase base;
    base.create();
    mbtest::Post a;
    a.from = "Jo Cash";
    a.to = "Sysop";
    a.text = "^Ah^AyPurchase^An of \x1b[2J$12.50\r\nThank you."_a;
    a.time = 760000000;  // 1994-01-31 07:06:40 UTC
    a.zone = 0x412C;     // EST
    mbtest::Post b;
    b.from = "KORVAL";
    b.to = "Jo Cash";
    b.subj = "Your receipt";
    b.text = "Received.";
    b.time = 760000000;
    b.zone = 0xC12C;  // EDT
    ASSERT_EQ(mbtest::post(a), "");
    ASSERT_EQ(mbtest::post(b), "");
    const std::string path = base.dir + "/TEST";

    auto [list, status] = run({kTool, path});
    EXPECT_EQ(status, 0);
    EXPECT_NE(list.find("     1  1994-01-31 02:06 EST (UTC-05:00)  Jo Cash               Sysop                 "
                        "Purchase Information\n"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("     2  1994-01-31 03:06 EDT (UTC-04:00)  KORVAL                Jo Cash               "
                        "Your receipt\n"),
              std::string::npos)
        << list;

    // Not a terminal: codes stripped, the stray escape byte defused.
    auto [one, st1] = run({kTool, path, "1"});
    EXPECT_EQ(st1, 0);
    EXPECT_EQ(one,
              "Number : 1\nDate   : 1994-01-31 02:06 EST (UTC-05:00)\nFrom   : Jo Cash\nTo     : Sysop\n"
              "Subject: Purchase Information\n\nPurchase of .[2J$12.50\r\nThank you.\n");

    // On a terminal: the codes become colours, normal again at the end.
    auto [colour, st2] = run({kTool, path, "1"}, true);
    EXPECT_EQ(st2, 0);
    EXPECT_NE(colour.find("\n\x1b[0;1;37;40m\x1b[0;1;33;40mPurchase\x1b[0;37;40m of .[2J$12.50\r\nThank you.\n"),
              std::string::npos)
        << test::printable(colour);

    EXPECT_EQ(run({kTool, path, "3"}).second, 2);
    EXPECT_EQ(run({kTool, base.dir + "/NONE"}).second, 1);
    EXPECT_FALSE(mbtest::TempBase().exists(".SHD"));
    EXPECT_EQ(run({kTool}).second, 1);
}

}  // namespace
