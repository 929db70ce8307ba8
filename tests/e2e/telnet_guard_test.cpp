// The telnet server facing strangers beyond the login: nodes left by a
// killed server, limits per address and per session, floods, terminals
// without ANSI, the charset, the door's environment, standard error and
// window, and every client's Enter. Every case dials the real server with
// a door running.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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
using test::node_states;
using test::TelnetClient;
using Clock = std::chrono::steady_clock;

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

// A second server on a board that one serves would hand out its nodes
// again: it refuses to start.
TEST(TelnetGuard, OneServerServesABoard) {
    BoardServer server;
    test::PtySession second({test::bin_path("board"), "serve", server.board.root, "--port", "0", "--demo"},
                            server.board.root);
    EXPECT_EQ(second.wait_exit(10000), 1) << second.screen();
    EXPECT_NE(second.raw().find("another board serve serves"), std::string::npos) << second.raw();
    EXPECT_EQ(second.raw().find(" port "), std::string::npos) << second.raw();
    TelnetClient caller(server.port);
    EXPECT_TRUE(caller.wait_text("Do you authorize")) << caller.screen();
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

// A line that floods the server from a thread of its own: bytes as fast
// as the kernel takes them, waiting (asleep) only while its buffer is full.
class Flood {
public:
    Flood(int port, const std::string& unit) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        while (block_.size() < 64 * 1024) block_ += unit;
    }
    ~Flood() {
        stop();
        close(fd_);
    }
    void start() {
        thread_ = std::thread([this] {
            while (!stop_) {
                if (send(fd_, block_.data(), block_.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return;
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 20);
            }
        });
    }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool connected = false;

private:
    int fd_ = -1;
    std::string block_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A caller flooding the line with IAC NOP (or keys) from their door costs
// the server no busy core, and the other caller's echo comes as fast as
// ever.
TEST(TelnetGuard, AFlooderSlowsOnlyItself) {
    for (const std::string& unit : {std::string("\xff\xf1"), std::string("k")}) {
        BoardServer server;
        Flood flood(server.port, unit);
        ASSERT_TRUE(flood.connected);
        ASSERT_TRUE(server.wait_log("node 1: John Caller")) << server.log();
        TelnetClient other(server.port);
        ASSERT_TRUE(other.wait_text("Do you authorize"));
        other.settle(100);
        const long before = cpu_ms(server.pid());
        flood.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto typed = Clock::now();
        other.type("Y");
        EXPECT_TRUE(other.wait_text("Do you have a check", 5000)) << other.screen();
        EXPECT_LT(Clock::now() - typed, std::chrono::milliseconds(1500));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const long used = cpu_ms(server.pid()) - before;
        flood.stop();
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
        {{"--demo"}, "ANSI", false},
        {{"--demo"}, "ANSI-BBS", false},
        {{"--demo"}, "SYNCTERM", false},
        {{"--demo"}, "", false},
        {{"--demo"}, "xterm-256color", true},
        {{"--demo"}, "screen", true},
        {{"--demo"}, "tmux-256color", true},
        {{"--demo"}, "linux", true},
        {{"--demo", "--cp437"}, "xterm", false},
        {{"--demo", "--utf8"}, "ANSI", true},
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

}  // namespace
