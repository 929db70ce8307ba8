// The sample board's telnet server: callers dial in through a telnet
// client, each on a node of their own, the door on its own terminal.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/forward_e2e.h"
#include "tests/e2e/telnet_client.h"
#include "tests/support/session_script.h"

namespace {

using test::BoardServer;
using test::ClientOptions;
using test::TelnetClient;

uint32_t dbf_records(const std::string& dbf) {
    if (dbf.size() < 8) return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(dbf[4])) |
           static_cast<uint32_t>(static_cast<unsigned char>(dbf[5])) << 8;
}

// The status byte of each node's record (0 waiting for call, 3 in use).
std::string node_states(const BoardServer& server, int nodes = 2) {
    const std::string dab = server.board.read("ctrl/NODE.DAB");
    std::string s;
    for (int n = 0; n < nodes; ++n) s += static_cast<size_t>(n * 15) < dab.size() ? char('0' + dab[n * 15]) : '?';
    return s;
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

}  // namespace
