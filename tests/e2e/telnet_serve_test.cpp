// The sample board's telnet server: callers dial in through a telnet
// client, each on a node of their own, the door on its own terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/forward_e2e.h"
#include "tests/e2e/telnet_client.h"
#include "tests/support/pty_session.h"
#include "tests/support/session_script.h"

namespace {

using test::BoardServer;
using test::ClientOptions;
using test::count;
using test::node_states;
using test::TelnetClient;

uint32_t dbf_records(const std::string& dbf) {
    if (dbf.size() < 8) return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(dbf[4])) |
           static_cast<uint32_t>(static_cast<unsigned char>(dbf[5])) << 8;
}

// Answers the welcome screen's questions and the account type.
void up_to_the_check(TelnetClient& c) {
    test::answer(c, "Do you authorize", "Y");
    test::answer(c, "Do you have a check", "Y");
    test::answer(c, "Which account type", "C");
}

TEST(TelnetServe, TwoCallersPayAtOnceOnNodesOneAndTwo) {
    BoardServer server;
    TelnetClient first(server.port), second(server.port);
    ASSERT_TRUE(server.wait_log("node 2: Mary Smith")) << server.log();
    EXPECT_NE(server.log().find("node 1: John Caller"), std::string::npos) << server.log();
    // Both sessions stand at the welcome screen before either goes on.
    ASSERT_TRUE(first.wait_text("Do you authorize")) << first.screen();
    ASSERT_TRUE(second.wait_text("Do you authorize")) << second.screen();
    EXPECT_EQ(node_states(server), "33");
    EXPECT_EQ(test::pay_by_checking(first, "1234"), 0) << first.screen();
    EXPECT_EQ(test::pay_by_checking(second, "777"), 0) << second.screen();

    ASSERT_TRUE(server.wait_log("node 2: the door ended with exit code 0")) << server.log();
    ASSERT_TRUE(server.wait_log("node 1: the door ended with exit code 0")) << server.log();
    const std::string dbf = server.board.read("door/DAILY.DBF");
    EXPECT_EQ(dbf_records(dbf), 2u);
    EXPECT_NE(dbf.find("John"), std::string::npos);
    EXPECT_NE(dbf.find("Mary"), std::string::npos);
    EXPECT_EQ(fwde2e::read_all(server.board.root + "/data/MAIL").size(), 4u);
    EXPECT_EQ(node_states(server), "00");
}

TEST(TelnetServe, HangupInTheMiddleOfTheCheckStoresNothingAndFreesTheNode) {
    BoardServer server;
    {
        TelnetClient caller(server.port);
        up_to_the_check(caller);
        test::answer(caller, "Type your first name", "\r");
        ASSERT_TRUE(caller.wait_text("If the account is in two names")) << caller.screen();
        caller.hangup();
        ASSERT_TRUE(server.wait_log("node 1: the caller hung up")) << server.log();
        // A session that stores no check ends as abandoned, its flag left.
        ASSERT_TRUE(server.wait_log("node 1: the door ended with exit code 1")) << server.log();
    }
    EXPECT_FALSE(server.board.exists("door/DAILY.DBF"));
    EXPECT_TRUE(server.board.exists("door/ABORTED.1"));
    EXPECT_TRUE(fwde2e::read_all(server.board.root + "/data/MAIL").empty());
    EXPECT_EQ(node_states(server), "00");
    TelnetClient next(server.port);
    ASSERT_TRUE(next.wait_text("Do you authorize")) << next.screen();
    EXPECT_TRUE(server.wait_log("node 1: John Caller", 10000, 2)) << server.log();
}

// The door itself makes sure of this; the server's part is to hang up the
// terminal and let the door finish its work.
TEST(TelnetServe, HangupAtTheClosingScreenAfterConfirmingStoresTheCheck) {
    BoardServer server;
    {
        TelnetClient caller(server.port);
        up_to_the_check(caller);
        for (const char* prompt :
             {"Type your first name", "If the account is in two names", "Type the street address",
              "Type the city printed", "Type the code, as ON", "Type the postal code", "Type it with the area code"})
            test::answer(caller, prompt, "\r");
        test::answer(caller, "Type the number printed in the top right", "1234\r");
        test::answer(caller, "symbols at the bottom left", "12345-678\r");
        test::answer(caller, "The digits after the routing number", "99887766\r");
        test::answer(caller, "Type a number to change it", "s");
        test::answer(caller, "Which one (D, S or A)?", "D");
        test::answer(caller, "Type it after the province code", "1234567\r");
        ASSERT_TRUE(caller.wait_text("Thank you, your check has been accepted")) << caller.screen();
        caller.hangup();
        ASSERT_TRUE(server.wait_log("node 1: the door ended with exit code 0", 20000)) << server.log();
    }
    EXPECT_EQ(dbf_records(server.board.read("door/DAILY.DBF")), 1u);
    EXPECT_EQ(fwde2e::read_all(server.board.root + "/data/MAIL").size(), 2u);
    EXPECT_EQ(node_states(server), "00");
}

TEST(TelnetServe, ACallerFindingEveryNodeBusyIsToldSoAndLetGo) {
    BoardServer server({"--demo", "--per-address", "3"});
    TelnetClient first(server.port), second(server.port);
    ASSERT_TRUE(first.wait_text("Do you authorize"));
    ASSERT_TRUE(second.wait_text("Do you authorize"));
    TelnetClient third(server.port);
    EXPECT_TRUE(third.wait_for_raw("every node of CKORVAL Sample Board is busy")) << third.raw();
    EXPECT_TRUE(third.wait_closed());
    EXPECT_TRUE(server.wait_log("every node busy")) << server.log();
    // The two on the line go on as before.
    test::answer(first, "Do you authorize", "Y");
    EXPECT_TRUE(first.wait_text("Do you have a check")) << first.screen();
}

// Negotiations and commands among the keys never reach the door: the
// option byte here is 'N', which the door would take for No.
TEST(TelnetServe, CommandsAmongTheKeysNeverReachTheDoor) {
    BoardServer server;
    TelnetClient caller(server.port);
    ASSERT_TRUE(caller.wait_text("Do you authorize"));
    caller.settle(60);
    caller.send_raw(
        "\xff\xfb"
        "N"
        "\xff\xfd"
        "N"
        "\xff\xf1\xff\xfa"
        "N"
        "No\xff\xf0\xff\xf6"
        "Y");
    EXPECT_TRUE(caller.wait_text("Do you have a check")) << caller.screen();
}

TEST(TelnetServe, CallersGiveANameTheBoardKnows) {
    BoardServer server;
    ASSERT_EQ(test::set_password(server.board, "Mary Smith", "rosebud"), 0);
    server.restart({});  // callers give their names
    TelnetClient caller(server.port);
    test::answer(caller, "Your name:", "x\b\x7fmary smith\r");
    test::answer(caller, "Password:", "rosebud\r");
    ASSERT_TRUE(caller.wait_text("Do you authorize")) << caller.screen();
    EXPECT_TRUE(server.wait_log("node 1: Mary Smith (user 3) runs the door")) << server.log();
    const std::string drop = server.board.read("node1/XTRN.DAT");
    EXPECT_EQ(drop.rfind("Mary Smith\r\n", 0), 0u) << drop;
}

// The drop file's terminal line is ANSI in colour whatever the client's
// terminal type, its screen lines from the window size.
TEST(TelnetServe, DropFileTerminalFromTheClient) {
    struct Case {
        const char* ttype;
        int rows;
        const char* kind;
        const char* lines;
    } const cases[] = {
        {"ANSI", 24, "Y", "24"},   {"xterm-256color", 40, "Y", "40"},
        {"screen", 30, "Y", "30"}, {"UNKNOWN", 24, "Y", "24"},
        {"", 50, "Y", "50"},      // the client refuses to tell: ANSI
        {"vt100", 2, "Y", "24"},  // a window too small for the door's pauses
    };
    for (const Case& c : cases) {
        BoardServer server;
        ClientOptions o;
        o.ttype = c.ttype;
        o.rows = c.rows;
        TelnetClient caller(server.port, o);
        ASSERT_TRUE(caller.wait_text("Do you authorize")) << c.ttype;
        ASSERT_TRUE(server.wait_log("runs the door")) << server.log();
        const std::string drop = server.board.read("node1/XTRN.DAT");
        std::vector<std::string> lines;
        for (size_t at = 0; at < drop.size();) {
            const size_t end = drop.find("\r\n", at);
            if (end == std::string::npos) break;
            lines.push_back(drop.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_GE(lines.size(), 11u) << c.ttype;
        EXPECT_EQ(lines[9], c.kind) << c.ttype;
        EXPECT_EQ(lines[10], c.lines) << c.ttype;
    }
}

TEST(TelnetServe, ShutdownHangsUpEveryDoorAndFreesTheNodes) {
    BoardServer server;
    TelnetClient first(server.port), second(server.port);
    ASSERT_TRUE(first.wait_text("Do you authorize"));
    ASSERT_TRUE(second.wait_text("Do you authorize"));
    EXPECT_EQ(server.stop(SIGTERM), 0) << server.log();
    EXPECT_EQ(count(server.log(), "the door ended with exit code 1"), 2u) << server.log();
    EXPECT_TRUE(first.wait_for_raw("The board is shutting down.")) << first.raw();
    EXPECT_TRUE(first.wait_closed());
    EXPECT_TRUE(second.wait_closed());
    EXPECT_EQ(node_states(server), "00");
}

// A door that does not end when its terminal is hung up is killed after the
// grace period.
TEST(TelnetServe, ShutdownKillsADoorThatOutstaysTheGrace) {
    BoardServer server({"--demo", "--grace", "1", "--door", test::bin_path("stubborn_door")});
    TelnetClient caller(server.port);
    ASSERT_TRUE(caller.wait_for_raw("hang-ups are ignored"));
    EXPECT_EQ(server.stop(SIGINT, 10000), 0) << server.log();
    EXPECT_NE(server.log().find("node 1: the door was ended by signal 9"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("exit code"), std::string::npos) << server.log();
    EXPECT_EQ(node_states(server), "00");
}

// A line that speaks no telnet of its own: bytes are written as the kernel
// takes them, never waiting, and nothing is read.
struct RawLine {
    int fd = -1;
    // A small receive buffer makes a line that never reads fill up soon.
    explicit RawLine(int port, int receive_buffer = 0) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawLine() { close(fd); }
    // How much of bytes the line took.
    size_t write_some(const std::string& bytes) {
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        return off;
    }
};

std::string repeat(const std::string& s, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

std::string junk(size_t n) {
    std::string s;
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s.push_back(static_cast<char>(x >> 16));
    }
    return s;
}

std::string every_negotiation() {
    std::string s;
    for (int cmd = 251; cmd <= 254; ++cmd)
        for (int opt = 0; opt < 256; ++opt) s += {'\xff', static_cast<char>(cmd), static_cast<char>(opt)};
    return s;
}

// Each bad line comes first, on node 1, and a well-behaved caller pays
// meanwhile (on node 2, or on node 1 when the bad line was dropped); the
// server's log tells whether the bad line was dropped.
TEST(TelnetServe, BadTelnetInputHurtsNoOtherCaller) {
    enum class Then { Served, Dropped, Either };
    struct Case {
        const char* what;
        std::string bytes;
        bool close_after;
        Then then;
    } const cases[] = {
        {"every negotiation, ten times", repeat(every_negotiation(), 10), false, Then::Served},
        {"a negotiation flood from a line that never reads", repeat("\xff\xfd\x63\xff\xfb\x63", 1 << 20), false,
         Then::Served},
        {"a subnegotiation that never ends", "\xff\xfa\x18" + std::string(200000, 'x'), false, Then::Dropped},
        {"an over-long line", std::string(100000, 'A') + "\r\n", false, Then::Served},
        {"binary junk", junk(256 * 1024), false, Then::Either},
        {"a command cut off by the hang-up", "\xff\xfa\x18\x00AN", true, Then::Either},
        {"a lone IAC and the hang-up", "\xff", true, Then::Either},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardServer server;
        auto bad = std::make_unique<RawLine>(server.port, 4096);
        ASSERT_TRUE(server.wait_log("node 1: a caller connected")) << server.log();
        bad->write_some(c.bytes);
        if (c.close_after) bad.reset();
        TelnetClient good(server.port);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(good.wait_text("Do you authorize")) << good.screen();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(test::pay_by_checking(good, "4321"), 0) << good.screen();
        EXPECT_TRUE(server.running());
        if (c.then == Then::Dropped) {
            EXPECT_TRUE(server.wait_log("node 1: dropped: bad telnet input")) << server.log();
        }
        if (c.then == Then::Served) {
            EXPECT_EQ(server.log().find("node 1: dropped"), std::string::npos) << server.log();
        }
        bad.reset();
        EXPECT_EQ(server.stop(), 0) << server.log();
        EXPECT_EQ(node_states(server), "00");
        EXPECT_EQ(dbf_records(server.board.read("door/DAILY.DBF")), 1u);
    }
}

// A caller who takes no output is dropped after the stall time; one who
// was only quiet for longer than that is not.
TEST(TelnetServe, OnlyACallerWhoTakesNoOutputIsDropped) {
    // The negotiations must come faster than a caller's input rate lets
    // them, to fill the deaf line soon.
    BoardServer server({"--demo", "--stall", "1", "--input-rate", "100000000"});
    TelnetClient quiet(server.port);
    ASSERT_TRUE(quiet.wait_text("Do you authorize"));
    RawLine deaf(server.port, 4096);
    ASSERT_TRUE(server.wait_log("node 2: a caller connected"));
    deaf.write_some(repeat("\xff\xfd\x63", 1 << 21));
    EXPECT_TRUE(server.wait_log("node 2: dropped: the caller takes no output")) << server.log();
    quiet.settle(2500);
    test::answer(quiet, "Do you authorize", "Y");
    EXPECT_TRUE(quiet.wait_text("Do you have a check")) << quiet.screen();
    EXPECT_EQ(server.log().find("node 1: dropped"), std::string::npos) << server.log();
}

// By default both loopback addresses answer; --address takes one of either
// family.
TEST(TelnetServe, ListensOnIPv4AndIPv6Loopback) {
    {
        BoardServer server;
        for (const char* address : {"127.0.0.1", "::1"}) {
            ClientOptions o;
            o.address = address;
            TelnetClient caller(server.port, o);
            EXPECT_TRUE(caller.wait_text("Do you authorize")) << address;
        }
    }
    BoardServer server({"--demo", "--address", "::1"});
    ClientOptions o;
    o.address = "::1";
    TelnetClient caller(server.port, o);
    EXPECT_TRUE(caller.wait_text("Do you authorize"));
    EXPECT_THROW(TelnetClient(server.port), std::runtime_error) << "127.0.0.1 answers";
}

// Binary both ways: the check's code page 437 box drawing arrives as the
// door wrote it, or as UTF-8 when the server is told the callers want it.
TEST(TelnetServe, CodePage437PassesUnchangedOrAsUtf8) {
    for (const bool utf8 : {false, true}) {
        BoardServer server(utf8 ? std::vector<std::string>{"--demo", "--utf8"} : std::vector<std::string>{"--demo"});
        TelnetClient caller(server.port);
        ASSERT_TRUE(caller.wait_text("Do you authorize"));
        const std::string& raw = caller.raw();
        EXPECT_EQ(raw.find("\xc9\xcd\xcd") != std::string::npos, !utf8) << "code page 437 top left corner";
        EXPECT_EQ(raw.find("\xe2\x95\x94\xe2\x95\x90") != std::string::npos, utf8) << "UTF-8 top left corner";
    }
}

// Many lines at once: the first takes the last free node, each of the others
// is told every node is busy and let go, and so is a caller after them.
TEST(TelnetServe, ACrowdOfLinesIsToldEveryNodeIsBusy) {
    BoardServer server({"--demo", "--nodes", "3", "--per-address", "100"});
    EXPECT_EQ(server.board.read("ctrl/NODE.DAB"), std::string(45, '\0')) << "a record for every node served";
    RawLine first(server.port), second(server.port);
    ASSERT_TRUE(server.wait_log("node 2: a caller connected"));
    std::vector<std::unique_ptr<RawLine>> crowd;
    for (int i = 0; i < 12; ++i) crowd.push_back(std::make_unique<RawLine>(server.port));
    ASSERT_TRUE(server.wait_log("node 3: a caller connected"));
    EXPECT_TRUE(server.wait_log("every node busy", 10000, 11)) << server.log();
    TelnetClient caller(server.port);
    EXPECT_TRUE(caller.wait_for_raw("every node of CKORVAL Sample Board is busy")) << caller.raw();
    EXPECT_TRUE(caller.wait_closed());
}

// Debian's telnet client in a terminal of its own, as a sysop would call.
TEST(TelnetServe, TheTelnetCommandPays) {
    BoardServer server({"--demo"});
    test::PtySession telnet({"/usr/bin/telnet", "127.0.0.1", std::to_string(server.port)}, server.board.root,
                            {{"TERM", "ansi"}});
    // telnet ends (with 0) when the board closes the line after the door.
    EXPECT_EQ(test::pay_by_checking(telnet, "2468"), 0) << telnet.screen();
    EXPECT_NE(telnet.raw().find("[board] the door ended with exit code 0"), std::string::npos) << telnet.screen();
    EXPECT_TRUE(server.wait_log("node 1: the door ended with exit code 0")) << server.log();
    EXPECT_NE(server.log().find("terminal ANSI"), std::string::npos) << server.log();
    const std::string dbf = server.board.read("door/DAILY.DBF");
    EXPECT_EQ(dbf_records(dbf), 1u);
    EXPECT_NE(dbf.find("2468"), std::string::npos);
}

// A board spelled in lower case, as a host on Linux writes it: the server
// finds its files under that spelling and makes none of its own.
TEST(TelnetServe, ALowerCaseBoardIsServed) {
    BoardServer server({"--demo"}, true);
    TelnetClient caller(server.port);
    EXPECT_EQ(test::pay_by_checking(caller, "1357"), 0) << caller.screen();
    ASSERT_TRUE(server.wait_log("node 1: the door ended with exit code 0")) << server.log();
    EXPECT_FALSE(server.board.exists("node1/XTRN.DAT"));
    EXPECT_EQ(server.board.read("node1/xtrn.dat").rfind("John Caller\r\n", 0), 0u);
    EXPECT_FALSE(server.board.exists("ctrl/NODE.DAB"));
    EXPECT_EQ(server.board.read("ctrl/node.dab").substr(0, 1), std::string(1, '\0'));
    EXPECT_EQ(dbf_records(server.board.read(
                  "door/" + std::string(server.board.exists("door/daily.dbf") ? "daily.dbf" : "DAILY.DBF"))),
              1u);
}

}  // namespace
