// Two nodes, each a process of its own, forwarding into one base at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ckorval/forward.h"
#include "doorkit/doorvars.h"
#include "doorkit/sessionend.h"
#include "platform/clock.h"
#include "tests/ckorval/forward_fixture.h"

namespace {

constexpr int kRounds = 10;

// Starts a node process that waits for the go signal, forwards kRounds
// transactions of caller `user` and exits with the number of failures.
pid_t start_node(int go_fd, uint16_t user) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    plat::set_clock(nullptr);       // real waits: the other node really holds the locks
    starttime = plat::wall_time();  // the session's time left counts from here
    user_number = user;
    char c;
    if (::read(go_fd, &c, 1) != 1) ::_exit(100);
    int failures = 0;
    try {
        for (int i = 0; i < kRounds; ++i) {
            lncntr = 0;  // one session each: no pause before its first screen clear
            failures += forward_to_sub() != 0;
        }
    } catch (const kit::SessionEnd&) {
        ::_exit(101);  // the kit ended the session
    }
    ::_exit(failures);
}

TEST(TwoNodes, ForwardingAtOnceKeepsEveryMessage) {
    for (uint16_t flags : {uint16_t{0}, uint16_t{2}}) {
        SCOPED_TRACE(flags ? "direct mode" : "reuse mode");
        fwdtest::Board b(true, flags);
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t a = start_node(go[0], 57);
        const pid_t c = start_node(go[0], 2);
        ASSERT_EQ(::write(go[1], "gg", 2), 2);
        for (pid_t pid : {a, c}) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        ::close(go[0]);
        ::close(go[1]);

        const auto msgs = fwdtest::read_base(b.base);
        ASSERT_EQ(msgs.size(), 4u * kRounds);
        std::map<std::string, int> per_recipient;
        std::vector<std::pair<uint32_t, uint32_t>> spans;
        for (size_t i = 0; i < msgs.size(); ++i) {
            const fwdtest::Read& m = msgs[i];
            EXPECT_EQ(m.index.number, i + 1);
            ++per_recipient[m.to];
            const bool receipt = m.from == "Pavlix Receipt Generator";
            const std::string caller = receipt ? m.to : m.from;
            EXPECT_TRUE(caller == "Pat Buyer" || caller == "User 2") << caller;
            EXPECT_EQ(m.text.rfind("\1h\1w" + caller + (receipt ? " (" : " "), 0), 0u) << test::printable(m.text);
            EXPECT_EQ(m.data_length, m.text.size() + 2);
            spans.emplace_back(m.header.data_offset, m.header.data_offset + 256 * mb_datblocks(m.data_length));
        }
        EXPECT_EQ(per_recipient["The Sysop"], 2 * kRounds);
        EXPECT_EQ(per_recipient["Pat Buyer"], kRounds);
        EXPECT_EQ(per_recipient["User 2"], kRounds);
        // No two texts share a block.
        std::sort(spans.begin(), spans.end());
        for (size_t i = 1; i < spans.size(); ++i) EXPECT_LE(spans[i - 1].second, spans[i].first);
        EXPECT_TRUE(fwdtest::header_lock_free(b.base));
    }
}

}  // namespace
