// The telnet server's logins: the passwords of its own file, failed
// logins delayed and limited per address, the login prompt's limits, the
// keys typed with the password, and a log a ban tool can read. Every case
// dials the real server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/telnet_client.h"
#include "tests/support/session_script.h"

namespace {

using test::BoardServer;
using test::node_states;
using test::TelnetClient;
using test::wait_count;
using Clock = std::chrono::steady_clock;

// Types a name and a password at the login prompt, the attempt-th time on
// this line.
void log_in(TelnetClient& c, const std::string& name, const std::string& password, size_t attempt = 1) {
    ASSERT_TRUE(wait_count(c, "Your name: ", attempt)) << c.raw();
    c.type(name + "\r");
    ASSERT_TRUE(wait_count(c, "Password: ", attempt)) << c.raw();
    c.type(password + "\r");
}

// A board whose server asks for passwords; Mary Smith's is "rosebud".
struct PasswordBoard {
    BoardServer server;
    explicit PasswordBoard(std::vector<std::string> options = {}) : server(std::vector<std::string>{"--demo"}) {
        EXPECT_EQ(test::set_password(server.board, "Mary Smith", "rosebud"), 0);
        server.restart(std::move(options));
    }
};

TEST(TelnetLogin, OnlyTheRightPasswordAdmitsAUser) {
    PasswordBoard b;
    BoardServer& server = b.server;
    const std::string file = server.board.read("serve/passwd");
    EXPECT_EQ(file.find("rosebud"), std::string::npos) << "the password itself is never kept";
    EXPECT_NE(file.find("$y$"), std::string::npos) << file;
    struct stat st {};
    ASSERT_EQ(stat((server.board.root + "/serve/passwd").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    struct Case {
        const char* what;
        const char* name;
        const char* password;
    } const refused[] = {
        {"a member's name, a wrong password", "Mary Smith", "guess"},
        {"the sysop, who has no password yet", "The Sysop", ""},
        {"a name nobody has", "Nobody", "rosebud"},
    };
    TelnetClient caller(server.port);
    size_t attempt = 0;
    for (const Case& c : refused) {
        ++attempt;
        log_in(caller, c.name, c.password, attempt);
        EXPECT_TRUE(wait_count(caller, "Login incorrect.", attempt)) << c.what << "\n" << caller.raw();
    }
    EXPECT_TRUE(caller.wait_closed()) << "three failures end the call";
    EXPECT_EQ(server.log().find("runs the door"), std::string::npos) << server.log();
    EXPECT_TRUE(server.wait_log("login failed", 5000, 3)) << server.log();

    TelnetClient mary(server.port);
    log_in(mary, "mary smith", "rosebud");
    ASSERT_TRUE(mary.wait_text("Do you authorize")) << mary.screen();
    EXPECT_TRUE(server.wait_log("Mary Smith (user 3) runs the door")) << server.log();
}

// board passwd in a terminal asks twice and shows nothing typed; two
// answers that differ change nothing; each hash has a salt of its own.
TEST(TelnetLogin, BoardPasswdAsksTwiceUnseen) {
    test::E2EBoard board;
    const std::vector<std::string> argv{test::bin_path("board"), "passwd", board.root, "mary smith"};
    struct Case {
        const char* again;
        int code;
        bool stored;
    } const cases[] = {{"rosebug", 1, false}, {"rosebud", 0, true}};
    for (const Case& c : cases) {
        test::PtySession s(argv, board.root);
        ASSERT_TRUE(s.wait_text("New password:")) << s.screen();
        s.type("rosebud\r");
        ASSERT_TRUE(s.wait_text("Again:")) << s.screen();
        s.type(std::string(c.again) + "\r");
        EXPECT_EQ(s.wait_exit(), c.code) << s.screen();
        EXPECT_EQ(s.raw().find("rosebu"), std::string::npos) << "echoed: " << s.raw();
        EXPECT_EQ(board.exists("serve/passwd"), c.stored) << c.again;
    }
    EXPECT_EQ(test::set_password(board, "The Sysop", "rosebud"), 0);
    EXPECT_EQ(test::set_password(board, "Nobody Here", "rosebud"), 1);
    std::istringstream lines(board.read("serve/passwd"));
    std::vector<std::string> hashes;
    for (std::string l; std::getline(lines, l);) hashes.push_back(l.substr(l.rfind(':') + 1));
    ASSERT_EQ(hashes.size(), 2u) << board.read("serve/passwd");
    EXPECT_NE(hashes[0], hashes[1]) << "the same password, salted apart";
}

TEST(TelnetLogin, AUserIsOnOneNodeAtATime) {
    PasswordBoard b;
    TelnetClient first(b.server.port), second(b.server.port);
    log_in(first, "Mary Smith", "rosebud");
    ASSERT_TRUE(first.wait_text("Do you authorize")) << first.screen();
    log_in(second, "Mary Smith", "rosebud");
    EXPECT_TRUE(second.wait_for_raw("You are on another node already.")) << second.raw();
    EXPECT_TRUE(second.wait_closed());
    EXPECT_EQ(node_states(b.server), "30");
}

// Each failure is answered only after a delay, and an address that keeps
// failing is turned away before it may try again.
TEST(TelnetLogin, FailedLoginsAreDelayedAndLimitedPerAddress) {
    PasswordBoard b;
    int failures = 0;
    for (int line = 0; line < 2 && failures < 5; ++line) {
        TelnetClient caller(b.server.port);
        for (size_t attempt = 1; attempt <= 3 && failures < 5; ++attempt, ++failures) {
            log_in(caller, "Mary Smith", "guess", attempt);
            const auto sent = Clock::now();
            ASSERT_TRUE(wait_count(caller, "Login incorrect.", attempt)) << caller.raw();
            EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(900)) << "failure " << failures;
        }
        EXPECT_TRUE(caller.wait_closed());
        if (failures == 5) {
            EXPECT_NE(caller.raw().find("Too many failed logins"), std::string::npos) << caller.raw();
        }
    }
    TelnetClient again(b.server.port);
    EXPECT_TRUE(again.wait_for_raw("Too many failed logins from your address.")) << again.raw();
    EXPECT_TRUE(again.wait_closed());
    EXPECT_TRUE(b.server.wait_log("[127.0.0.1] node -: refused: too many failed logins")) << b.server.log();
}

// The server never admits strangers on an open address without passwords,
// nor the demo's passwordless callers there.
TEST(TelnetLogin, AnOpenAddressNeedsThePasswordFile) {
    test::E2EBoard board;
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } const cases[] = {
        {{"--address", "0.0.0.0"}, "password file"},
        {{"--address", "::", "--demo"}, "--demo"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{test::bin_path("board"), "serve", board.root, "--port", "0"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::PtySession s(argv, board.root);
        EXPECT_EQ(s.wait_exit(10000), 1) << s.screen();
        EXPECT_NE(s.raw().find(c.says), std::string::npos) << s.raw();
    }
}

// The login prompt's limits: a caller who only waited is not taken for one
// who takes no output; no key for the idle time, and no name in the login
// time, each end the call with their own words.
TEST(TelnetLogin, TheLoginPromptsLimitsEachHaveTheirOwnWords) {
    {
        PasswordBoard b({"--stall", "1"});
        TelnetClient caller(b.server.port);
        ASSERT_TRUE(caller.wait_text("Your name:"));
        caller.settle(2500);
        caller.type("M");
        EXPECT_TRUE(caller.wait_text("Your name: M", 3000)) << caller.screen();
        caller.settle(300);
        EXPECT_EQ(b.server.log().find("takes no output"), std::string::npos) << b.server.log();
        test::answer(caller, "Your name: M", "ary Smith\r");
        test::answer(caller, "Password:", "rosebud\r");
        EXPECT_TRUE(caller.wait_text("Do you authorize")) << caller.screen();
    }
    {
        PasswordBoard b({"--login-idle", "2"});
        TelnetClient caller(b.server.port);
        const auto start = Clock::now();
        EXPECT_TRUE(caller.wait_for_raw("No key typed for 2 seconds. Goodbye.", 8000)) << caller.raw();
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1800));
        EXPECT_TRUE(caller.wait_closed());
    }
    {
        PasswordBoard b({"--login-time", "3"});
        TelnetClient caller(b.server.port);
        ASSERT_TRUE(caller.wait_text("Your name:"));
        for (int i = 0; i < 20 && caller.raw().find("Goodbye") == std::string::npos; ++i) {
            caller.type(i % 2 ? "\b" : "x");
            caller.settle(400);
        }
        EXPECT_NE(caller.raw().find("No name given. Goodbye."), std::string::npos) << caller.raw();
        EXPECT_TRUE(caller.wait_closed());
    }
}

// Keys typed with the password, before the door has started, reach the
// door as keys (which it drops at its start): the kernel never echoes
// them, and a Ctrl-C among them is no signal.
TEST(TelnetLogin, KeysTypedAheadReachTheDoorRaw) {
    PasswordBoard b;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TelnetClient caller(b.server.port);
        test::answer(caller, "Your name:", "Mary Smith\r");
        test::answer(caller, "Password:", "rosebud\r\x03YY\x03");
        ASSERT_TRUE(b.server.wait_log("runs the door", 10000, static_cast<size_t>(round + 1))) << b.server.log();
        caller.settle(500);
        EXPECT_EQ(caller.raw().find("^C"), std::string::npos) << caller.raw();
        EXPECT_EQ(caller.raw().find("YY"), std::string::npos) << caller.raw();
        caller.hangup();
        ASSERT_TRUE(b.server.wait_log("the door ended with exit code", 15000, static_cast<size_t>(round + 1)))
            << b.server.log();
    }
    EXPECT_EQ(b.server.log().find("ended by signal"), std::string::npos) << b.server.log();
}

// Every line of the log starts with the time, the caller's address and the
// node, so that a ban tool can match the failed logins.
TEST(TelnetLogin, EveryLogLineHasTimeAddressAndNode) {
    PasswordBoard b;
    {
        TelnetClient caller(b.server.port);
        log_in(caller, "Mary Smith", "guess");
        ASSERT_TRUE(wait_count(caller, "Login incorrect.", 1));
    }
    ASSERT_TRUE(b.server.wait_log("login failed"));
    b.server.stop();
    const std::regex any(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[(127\.0\.0\.1|-)\] node (\d+|-): .+)");
    const std::regex failed(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[127\.0\.0\.1\] node \d+: login failed for .*)");
    std::istringstream lines(b.server.log());
    int failures = 0, count = 0;
    for (std::string l; std::getline(lines, l); ++count) {
        EXPECT_TRUE(std::regex_match(l, any)) << l;
        failures += std::regex_match(l, failed);
    }
    EXPECT_GE(count, 4);
    EXPECT_EQ(failures, 1) << b.server.log();
}

}  // namespace
