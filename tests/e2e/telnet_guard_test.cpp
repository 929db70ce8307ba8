// The telnet server facing strangers: passwords, limits per caller and per
// address, the door's terminal and environment, nodes left by a killed
// server, and a log a ban tool can read. Every case dials the real server
// with the door running.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/telnet_client.h"
#include "tests/support/session_script.h"

namespace {

using test::BoardServer;
using test::ClientOptions;
using test::TelnetClient;
using Clock = std::chrono::steady_clock;

std::string node_states(const BoardServer& server, int nodes = 2) {
    const std::string dab = server.board.read("ctrl/NODE.DAB");
    std::string s;
    for (int n = 0; n < nodes; ++n) s += static_cast<size_t>(n * 15) < dab.size() ? char('0' + dab[n * 15]) : '?';
    return s;
}

// Waits (bounded) until the node records read as wanted.
bool wait_states(const BoardServer& server, const std::string& want, int timeout_ms = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (node_states(server, static_cast<int>(want.size())) != want) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The pid the log gives for the door of a node.
pid_t door_pid(const std::string& log, int node) {
    const std::string at = "node " + std::to_string(node) + ": ";
    for (size_t p = log.find(at); p != std::string::npos; p = log.find(at, p + 1)) {
        const size_t eol = log.find('\n', p);
        const std::string line = log.substr(p, eol - p);
        const size_t pid = line.find(", pid ");
        if (line.find("runs the door") != std::string::npos && pid != std::string::npos)
            return static_cast<pid_t>(std::atoi(line.c_str() + pid + 6));
    }
    return -1;
}

// A process that has ended (a zombie counts as ended).
bool gone(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(f, stat)) return true;
    const size_t close = stat.rfind(')');
    return close == std::string::npos || stat.substr(close + 2, 1) == "Z";
}

bool wait_gone(pid_t pid, int timeout_ms = 15000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!gone(pid)) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Waits (bounded) until the caller has been sent text n times.
bool wait_count(TelnetClient& c, const std::string& text, size_t n, int timeout_ms = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (count(c.raw(), text) < n) {
        if (Clock::now() > end) return false;
        c.settle(20);
    }
    return true;
}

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
    explicit PasswordBoard(std::vector<std::string> options = {})
        : server(std::vector<std::string>{"--demo"}) {
        EXPECT_EQ(test::set_password(server.board, "Mary Smith", "rosebud"), 0);
        server.restart(std::move(options));
    }
};

TEST(TelnetGuard, OnlyTheRightPasswordAdmitsAUser) {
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
TEST(TelnetGuard, BoardPasswdAsksTwiceUnseen) {
    test::E2EBoard board;
    const std::vector<std::string> argv{test::bin_path("board"), "passwd", board.root, "mary smith"};
    {
        test::PtySession s(argv, board.root);
        ASSERT_TRUE(s.wait_text("New password:")) << s.screen();
        s.type("rosebud\r");
        ASSERT_TRUE(s.wait_text("Again:")) << s.screen();
        s.type("rosebug\r");
        EXPECT_EQ(s.wait_exit(), 1) << s.screen();
        EXPECT_NE(s.raw().find("differ"), std::string::npos) << s.raw();
        EXPECT_FALSE(board.exists("serve/passwd"));
    }
    {
        test::PtySession s(argv, board.root);
        ASSERT_TRUE(s.wait_text("New password:")) << s.screen();
        s.type("rosebud\r");
        ASSERT_TRUE(s.wait_text("Again:")) << s.screen();
        s.type("rosebud\r");
        EXPECT_EQ(s.wait_exit(), 0) << s.screen();
        EXPECT_EQ(s.raw().find("rosebud"), std::string::npos) << s.raw();
    }
    EXPECT_EQ(test::set_password(board, "The Sysop", "rosebud"), 0);
    EXPECT_EQ(test::set_password(board, "Nobody Here", "rosebud"), 1);
    std::istringstream lines(board.read("serve/passwd"));
    std::vector<std::string> hashes;
    for (std::string l; std::getline(lines, l);) hashes.push_back(l.substr(l.rfind(':') + 1));
    ASSERT_EQ(hashes.size(), 2u) << board.read("serve/passwd");
    EXPECT_NE(hashes[0], hashes[1]) << "the same password, salted apart";
}

TEST(TelnetGuard, AUserIsOnOneNodeAtATime) {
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
TEST(TelnetGuard, FailedLoginsAreDelayedAndLimitedPerAddress) {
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
TEST(TelnetGuard, AnOpenAddressNeedsThePasswordFile) {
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
TEST(TelnetGuard, TheLoginPromptsLimitsEachHaveTheirOwnWords) {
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
TEST(TelnetGuard, KeysTypedAheadReachTheDoorRaw) {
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

// A killed server leaves node records in use; the next one puts right
// those whose door is gone and keeps those whose door still runs, until
// it ends.
TEST(TelnetGuard, ARestartPutsRightTheNodesOfAKilledServer) {
    BoardServer server;
    {
        TelnetClient caller(server.port);
        ASSERT_TRUE(caller.wait_text("Do you authorize"));
        ASSERT_EQ(node_states(server), "30");
        ASSERT_TRUE(server.wait_log("runs the door"));
        const pid_t door = door_pid(server.log(), 1);
        ASSERT_GT(door, 0) << server.log();
        kill(server.pid(), SIGKILL);
        ASSERT_TRUE(wait_gone(door));
    }
    ASSERT_EQ(node_states(server), "30") << "what the killed server left";
    server.restart();
    EXPECT_TRUE(server.wait_log("node 1: put right: its door")) << server.log();
    EXPECT_EQ(node_states(server), "00");

    server.restart({"--demo", "--door", test::bin_path("stubborn_door")});
    pid_t stubborn = -1;
    {
        TelnetClient caller(server.port);
        ASSERT_TRUE(caller.wait_for_raw("hang-ups are ignored"));
        ASSERT_TRUE(server.wait_log("runs the door"));
        stubborn = door_pid(server.log(), 1);
        ASSERT_GT(stubborn, 0) << server.log();
        kill(server.pid(), SIGKILL);
    }
    server.restart();
    EXPECT_TRUE(server.wait_log("node 1: kept: its door")) << server.log();
    EXPECT_EQ(node_states(server), "30");
    TelnetClient next(server.port);
    EXPECT_TRUE(next.wait_text("Do you authorize")) << next.screen();
    EXPECT_TRUE(server.wait_log("node 2: Mary Smith")) << server.log();
    kill(stubborn, SIGKILL);
    EXPECT_TRUE(server.wait_log("node 1: the door left by an earlier server has ended")) << server.log();
    EXPECT_TRUE(wait_states(server, "03"));
}

TEST(TelnetGuard, LinesPerAddressAreLimited) {
    BoardServer server({"--demo", "--nodes", "4"});
    TelnetClient first(server.port), second(server.port);
    ASSERT_TRUE(first.wait_text("Do you authorize"));
    ASSERT_TRUE(second.wait_text("Do you authorize"));
    TelnetClient third(server.port);
    EXPECT_TRUE(third.wait_for_raw("Sorry, only 2 lines at once from one address.")) << third.raw();
    EXPECT_TRUE(third.wait_closed());
    EXPECT_EQ(node_states(server, 4), "3300");
}

// The drop file's time left is the session's hard cap: a door that outstays
// it is hung up and, when it does not end, killed.
TEST(TelnetGuard, ASessionEndsAtItsTimeLeft) {
    BoardServer server({"--demo", "--time-left", "2", "--grace", "1", "--door", test::bin_path("stubborn_door")});
    TelnetClient caller(server.port);
    ASSERT_TRUE(caller.wait_for_raw("hang-ups are ignored"));
    EXPECT_EQ(server.board.read("node1/XTRN.DAT").find("\r\n3600\r\n"), std::string::npos);
    EXPECT_TRUE(server.wait_log("node 1: the session's time is up", 15000)) << server.log();
    EXPECT_TRUE(server.wait_log("node 1: the door was ended by signal 9", 10000)) << server.log();
    EXPECT_TRUE(caller.wait_closed());
    EXPECT_TRUE(wait_states(server, "00"));
}

// Milliseconds of processor time the process has used.
long cpu_ms(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(f, stat);
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

// A caller flooding the line with IAC NOP (or keys) costs the server no
// busy core, and the other caller's echo comes as fast as ever.
TEST(TelnetGuard, AFlooderSlowsOnlyItself) {
    for (const std::string& unit : {std::string("\xff\xf1"), std::string("k")}) {
        BoardServer server;
        TelnetClient flooder(server.port);
        ASSERT_TRUE(flooder.wait_text("Do you authorize"));
        TelnetClient other(server.port);
        ASSERT_TRUE(other.wait_text("Do you authorize"));
        other.settle(100);
        std::atomic<bool> stop{false};
        const long before = cpu_ms(server.pid());
        std::thread flood([&] {
            std::string block;
            while (block.size() < 64 * 1024) block += unit;
            while (!stop) {
                flooder.send_raw(block);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto typed = Clock::now();
        other.type("Y");
        EXPECT_TRUE(other.wait_text("Do you have a check", 5000)) << other.screen();
        EXPECT_LT(Clock::now() - typed, std::chrono::milliseconds(1500));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const long used = cpu_ms(server.pid()) - before;
        stop = true;
        flooder.hangup();
        flood.join();
        EXPECT_LT(used, 600) << "ms of processor time in 2 s of flood";
    }
}

// A terminal that says it knows no ANSI is told the door needs one and let
// go before it gives a name; the door never runs on it.
TEST(TelnetGuard, ATerminalWithoutAnsiIsToldWhatTheDoorNeeds) {
    BoardServer server;
    for (const char* ttype : {"DUMB", "tty"}) {
        ClientOptions o;
        o.ttype = ttype;
        TelnetClient caller(server.port, o);
        EXPECT_TRUE(caller.wait_for_raw("needs an ANSI terminal")) << ttype << caller.raw();
        EXPECT_TRUE(caller.wait_closed()) << ttype;
    }
    EXPECT_EQ(server.log().find("runs the door"), std::string::npos) << server.log();
    EXPECT_EQ(node_states(server), "00");
}

// The charset from the terminal type, whatever the server's own
// environment holds; --utf8 and --cp437 decide for every caller.
TEST(TelnetGuard, TheCharsetComesFromTheTerminalType) {
    const std::string cp437 = "\xc9\xcd\xcd", utf8 = "\xe2\x95\x94\xe2\x95\x90";
    struct Case {
        std::vector<std::string> options;
        const char* ttype;
        bool utf8;
    } const cases[] = {
        {{"--demo"}, "ANSI", false},          {{"--demo"}, "ANSI-BBS", false},
        {{"--demo"}, "SYNCTERM", false},      {{"--demo"}, "", false},
        {{"--demo"}, "xterm-256color", true}, {{"--demo"}, "screen", true},
        {{"--demo"}, "tmux-256color", true},  {{"--demo"}, "linux", true},
        {{"--demo", "--cp437"}, "xterm", false}, {{"--demo", "--utf8"}, "ANSI", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ttype);
        BoardServer server(c.options, false, {{"CKORVAL_UTF8", c.utf8 ? "" : "1"}});
        ClientOptions o;
        o.ttype = c.ttype;
        TelnetClient caller(server.port, o);
        ASSERT_TRUE(caller.wait_for_raw("Do you authorize")) << caller.raw();
        EXPECT_EQ(caller.raw().find(cp437) != std::string::npos, !c.utf8);
        EXPECT_EQ(caller.raw().find(utf8) != std::string::npos, c.utf8);
    }
}

// The door starts with what a host gives it and what the sysop asked for,
// nothing of the server's own environment.
TEST(TelnetGuard, TheDoorStartsWithACleanEnvironment) {
    BoardServer server({"--demo", "--door", "/usr/bin/env", "--env", "TZ=America/Toronto"}, false,
                       {{"CKORVAL_UTF8", "1"}, {"SERVER_SECRET", "x"}});
    TelnetClient caller(server.port);
    ASSERT_TRUE(caller.wait_for_raw("exit code 0")) << caller.raw();
    std::set<std::string> names;
    std::istringstream lines(caller.raw());
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && line.find(' ') > eq) names.insert(line.substr(0, eq));
    }
    EXPECT_EQ(names, (std::set<std::string>{"LANG", "PATH", "SBBSNNUM", "SBBSNODE", "TERM", "TZ"}));
    EXPECT_NE(caller.raw().find("TZ=America/Toronto"), std::string::npos);
    EXPECT_NE(caller.raw().find("TERM=ansi"), std::string::npos) << caller.raw();
}

// What the door writes to standard error is the sysop's, in the log with
// the time and the node; the caller never sees it.
TEST(TelnetGuard, TheDoorsErrorLinesGoToTheLog) {
    BoardServer server;
    TelnetClient caller(server.port);
    EXPECT_EQ(test::pay_by_checking(caller, "1234"), 0) << caller.screen();
    EXPECT_EQ(caller.raw().find("Opening"), std::string::npos) << caller.raw();
    EXPECT_TRUE(server.wait_log("node 1: door: Opening ")) << server.log();
    const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[127\.0\.0\.1\] node 1: door: Opening .*)");
    std::istringstream lines(server.log());
    int found = 0;
    for (std::string l; std::getline(lines, l);) found += std::regex_match(l, line);
    EXPECT_EQ(found, 2) << server.log();
}

// Enter as each client sends it: a bare LF too, and CR LF only once.
TEST(TelnetGuard, EveryClientsEnterEndsALineOnce) {
    for (const std::string& enter : {std::string("\n"), std::string("\r\n"), std::string("\r\0", 2)}) {
        BoardServer server;
        ClientOptions o;
        o.enter = enter;
        TelnetClient caller(server.port, o);
        EXPECT_EQ(test::pay_by_checking(caller, "5555"), 0) << caller.screen();
    }
}

// The door's window as the door reads it, after a change of the client's
// window to the largest size the protocol can carry.
TEST(TelnetGuard, EveryWindowSizeIsClamped) {
    BoardServer server({"--demo", "--grace", "1", "--door", test::bin_path("stubborn_door")});
    TelnetClient caller(server.port);
    ASSERT_TRUE(caller.wait_for_raw("hang-ups are ignored"));
    ASSERT_TRUE(caller.wait_for_raw("window 24x80")) << caller.raw();
    caller.send_raw(std::string("\xff\xfa\x1f\x00\x64\x00\x32\xff\xf0", 9));
    ASSERT_TRUE(caller.wait_for_raw("window 50x100")) << caller.raw();
    caller.send_raw(std::string("\xff\xfa\x1f\xff\xff\xff\xff\xff\xff\xff\xff\xff\xf0", 13));
    EXPECT_TRUE(caller.wait_for_raw("window 50x100\r\nwindow 24x80")) << caller.raw();
}

// Every line of the log starts with the time, the caller's address and the
// node, so that a ban tool can match the failed logins.
TEST(TelnetGuard, EveryLogLineHasTimeAddressAndNode) {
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
