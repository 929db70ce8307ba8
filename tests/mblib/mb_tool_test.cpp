// The sysop's base tool, run as the real binary: creating a base the door
// posts into, the list, one message, code page 437, and the check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "ckorval/post.h"
#include "doorkit/atext.h"
#include "tests/mblib/mb_fixture.h"
#include "tests/support/fake_terminal.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::string>;

// Runs a program (no shell) and returns its standard output and exit
// status; with on_terminal its output goes to a pseudo-terminal. env holds
// NAME=value settings added to the environment.
// With with_errors the standard error stream comes back in the text too.
std::pair<std::string, int> run(const std::vector<std::string>& args, bool on_terminal = false, const Env& env = {},
                                bool with_errors = false) {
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
        if (with_errors) dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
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

const std::string kTool = std::string(CKORVAL_BIN_DIR) + "/ckorval-mb";
const std::string kReader = std::string(CKORVAL_BIN_DIR) + "/mbread";  // the build tree's alias

TEST(BaseTool, ListsAndShowsMessages) {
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

    auto [list, status] = run({kTool, "list", path});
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
    auto [one, st1] = run({kTool, "read", path, "1"});
    EXPECT_EQ(st1, 0);
    EXPECT_EQ(one,
              "Number : 1\nDate   : 1994-01-31 02:06 EST (UTC-05:00)\nFrom   : Jo Cash\nTo     : Sysop\n"
              "Subject: Purchase Information\n\nPurchase of .[2J$12.50\r\nThank you.\n");

    // On a terminal: the codes become colours, normal again at the end.
    auto [colour, st2] = run({kTool, "read", path, "1"}, true);
    EXPECT_EQ(st2, 0);
    EXPECT_NE(colour.find("\n\x1b[0;1;37;40m\x1b[0;1;33;40mPurchase\x1b[0;37;40m of .[2J$12.50\r\nThank you.\n"),
              std::string::npos)
        << test::printable(colour);

    EXPECT_EQ(run({kTool, "read", path, "3"}).second, 2);
    EXPECT_EQ(run({kTool, "list", base.dir + "/NONE"}).second, 1);
    EXPECT_FALSE(fs::exists(base.dir + "/NONE.SHD"));
    for (const std::vector<std::string>& bad : {std::vector<std::string>{kTool},
                                                {kTool, "list"},
                                                {kTool, "read", path},
                                                {kTool, "read", path, "x"},
                                                {kTool, "read", path, "-1"},
                                                {kTool, "show", path},
                                                {kTool, "list", "--direct", path},
                                                {kTool, "--what", "list", path}})
        EXPECT_EQ(run(bad).second, 1) << bad.back();

    const auto [help, hst] = run({kTool, "--help"});
    EXPECT_EQ(hst, 0);
    EXPECT_EQ(help.rfind("usage: ckorval-mb", 0), 0u) << help;

    // The build tree's reader takes the base first, as before.
    EXPECT_EQ(run({kReader, path}), std::make_pair(list, 0));
    EXPECT_EQ(run({kReader, path, "1"}), std::make_pair(one, 0));
}

// Code page 437 bytes in names and texts: UTF-8 on a UTF-8 locale or with
// --utf8, the raw bytes otherwise or with --raw.
TEST(BaseTool, CodePage437AsTheLocaleWants) {
    mbtest::TempBase base;
    base.create();
    mbtest::Post p;
    p.from = "Fran\x87ois";    // c cedilla
    p.text = "\xc4\xc4 \xb3";  // two horizontal lines, a vertical one
    ASSERT_EQ(mbtest::post(p), "");
    const std::string path = base.dir + "/TEST";
    struct Case {
        Env env;
        const char* option;
        bool utf8;
    } cases[] = {
        {{"LC_ALL=C.UTF-8"}, nullptr, true},
        {{"LC_ALL=C"}, nullptr, false},
        {{"LC_ALL=C"}, "--utf8", true},
        {{"LC_ALL=C.UTF-8"}, "--raw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0] + " " + (c.option ? c.option : ""));
        std::vector<std::string> args = {kTool, "read", path, "1"};
        if (c.option) args.insert(args.begin() + 1, c.option);
        const auto [out, st] = run(args, false, c.env);
        EXPECT_EQ(st, 0);
        const std::string from = c.utf8 ? "Fran\xc3\xa7ois" : "Fran\x87ois";
        const std::string text = c.utf8 ? "\xe2\x94\x80\xe2\x94\x80 \xe2\x94\x82" : "\xc4\xc4 \xb3";
        EXPECT_NE(out.find("From   : " + from + "\n"), std::string::npos) << test::printable(out);
        EXPECT_NE(out.find("\n\n" + text + "\n"), std::string::npos) << test::printable(out);
    }
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// create makes a base in the folder's spelling that the door's own posting
// procedure posts into, in reuse and in direct mode; list and check agree.
TEST(BaseTool, CreatesABaseTheDoorPostsInto) {
    struct Case {
        const char* neighbour;  // a file already in the folder, or none
        bool direct;
        std::set<std::string> files;  // after creating and posting
    } cases[] = {
        {"general.shd", false, {"general.shd", "mail.shd", "mail.sdt", "mail.sid", "mail.sda", "mail.sha"}},
        {"GENERAL.SHD", false, {"GENERAL.SHD", "MAIL.SHD", "MAIL.SDT", "MAIL.SID", "MAIL.SDA", "MAIL.SHA"}},
        {nullptr, false, {"Mail.SHD", "Mail.SDT", "Mail.SID", "Mail.SDA", "Mail.SHA"}},
        {"general.shd", true, {"general.shd", "mail.shd", "mail.sdt", "mail.sid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.neighbour ? c.neighbour : "empty folder") + (c.direct ? ", direct" : ""));
        mbtest::TempBase dir;  // only its directory is used
        if (c.neighbour) std::ofstream(dir.dir + "/" + c.neighbour).put('x');
        const std::string base = dir.dir + "/Mail";
        std::vector<std::string> args = {kTool, "create", base};
        if (c.direct) args.push_back("--direct");
        const auto [out, st] = run(args);
        ASSERT_EQ(st, 0) << out;

        test::FakeTerminal term;
        std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
        std::snprintf(time_zone, sizeof time_zone, "EST");  // zone code 0x412C
        msg_text text;
        text.clear();
        text.add("Paid by check.\r\n");
        for (const char* to : {"The Sysop", "Pat Buyer"}) {
            const post_fields f{to, name_key(to),           "Pat Buyer",
                                0,  "Purchase Information", name_key("Purchase Information")};
            ASSERT_TRUE(post_message(text, f)) << test::printable(term.output);
        }
        EXPECT_EQ(names_in(dir.dir), c.files);

        const auto [list, lst] = run({kTool, "list", base});
        EXPECT_EQ(lst, 0);
        EXPECT_NE(list.find("     2  "), std::string::npos) << list;
        EXPECT_NE(list.find("Pat Buyer"), std::string::npos) << list;
        const auto [report, cst] = run({kTool, "check", base});
        EXPECT_EQ(cst, 0) << report;
        EXPECT_EQ(report, base + ": consistent\n");

        base_status_rec status{};
        ASSERT_EQ(mb_open(10), 0);
        ASSERT_EQ(mb_getstatus(status), 0);
        mb_close();
        EXPECT_EQ(status.base_flags, c.direct ? 2 : 0);
        EXPECT_EQ(status.message_count, 2u);
    }
}

// An existing base is never emptied by create.
TEST(BaseTool, CreateLeavesAnExistingBaseAlone) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mbtest::post(mbtest::Post{}), "");
    const std::string shd = base.bytes(".SHD");
    const auto [out, st] = run({kTool, "create", base.dir + "/test"});
    EXPECT_EQ(st, 1);
    EXPECT_EQ(base.bytes(".SHD"), shd);
}

// A base is named with or without its .shd extension, in any case, and
// the tool's messages name the files as the folder spells them.
TEST(BaseTool, BaseNamedWithOrWithoutItsExtension) {
    mbtest::TempBase dir;  // only its directory is used
    std::ofstream(dir.dir + "/general.shd").put('x');
    ASSERT_EQ(run({kTool, "create", dir.dir + "/mail"}).second, 0);
    ASSERT_EQ(names_in(dir.dir).count("mail.shd"), 1u);
    const std::string base = dir.dir + "/mail";
    for (const std::string& given : {base, base + ".shd", dir.dir + "/MAIL.SHD", dir.dir + "/Mail.Shd"}) {
        SCOPED_TRACE(given);
        const auto [list, lst] = run({kTool, "list", given}, false, {}, true);
        EXPECT_EQ(lst, 0) << list;
        const auto [report, cst] = run({kTool, "check", given}, false, {}, true);
        EXPECT_EQ(cst, 0) << report;
        const auto [again, ast] = run({kTool, "create", given}, false, {}, true);
        EXPECT_EQ(ast, 1);
        EXPECT_NE(again.find(base + ".shd already exists"), std::string::npos) << again;
    }
    const auto [none, nst] = run({kTool, "list", dir.dir + "/none.shd"}, false, {}, true);
    EXPECT_EQ(nst, 1);
    EXPECT_NE(none.find(dir.dir + "/none.shd doesn't exist"), std::string::npos) << none;
}

// check prints each inconsistency and ends with status 1; notes alone
// leave status 0.
TEST(BaseTool, CheckReportsInconsistencies) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mbtest::post(mbtest::Post{}), "");
    ASSERT_EQ(mbtest::post(mbtest::Post{}), "");
    std::string sda = base.bytes(".SDA");
    sda[2] = 0;  // the second message's block marked free
    base.write(".SDA", sda);
    const std::string path = base.dir + "/TEST";
    const auto [out, st] = run({kTool, "check", path});
    EXPECT_EQ(st, 1);
    EXPECT_EQ(out, ".SDT data block 1: used by a message but marked free in .SDA\n" + path + ": inconsistent\n");
    EXPECT_EQ(run({kTool, "check", base.dir + "/NONE"}).second, 1);

    // What readers accept is shown as a note and leaves the base consistent.
    sda[2] = 1;
    base.write(".SDA", sda + mbtest::le16(1));
    const auto [noted, nst] = run({kTool, "check", path});
    EXPECT_EQ(nst, 0);
    EXPECT_EQ(noted,
              "note: .SDT data block 2: marked in use in .SDA but no message uses it\n" + path + ": consistent\n");
}

}  // namespace
