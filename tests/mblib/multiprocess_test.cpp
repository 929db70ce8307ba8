// Eight processes adding messages to one base at the same time: every
// message must arrive once, numbered in order, readable, in blocks of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "tests/mblib/mb_fixture.h"

namespace {

// Forks writers that post messages into one shared base, then reads the base back in the parent
// and checks it against what the writers must have produced. Text and subject follow from the
// writer number p and the message number k alone, so the parent can rebuild the expected text from
// the subject it reads. Block ownership is collected while reading and then compared with the
// allocation files. run_writers waits for its children, so check_base sees a base at rest.
constexpr int kProcs = 8;
constexpr int kEach = 200;

// A text of its own for message k of process p, 1 to 600 bytes long, so
// that messages take one to three data blocks.
std::string text_for(int p, int k) {
    // For p = 1, k = 2: 977 + 262 = 1239 and 1239 % 600 = 39, so 40 bytes.
    const size_t len = 1 + (p * 977 + k * 131) % 600;
    std::string pat = "p" + std::to_string(p) + "k" + std::to_string(k) + ";";
    std::string t;
    while (t.size() < len) t += pat;
    t.resize(len);
    return t;
}

// Runs the writers; each waits at a barrier so that all start at once.
void run_writers() {
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A child that kept this write end would hold the pipe open itself, and its read below
            // would not return.
            close(barrier[1]);
            char c;
            while (read(barrier[0], &c, 1) > 0) {}
            for (int k = 0; k < kEach; ++k) {
                mbtest::Post m;
                m.from = "Node " + std::to_string(p);
                m.subj = "Message " + std::to_string(p) + "-" + std::to_string(k);
                m.text = text_for(p, k);
                m.time = 760000000 + k;
                // The exit code names the writer, 10 for p = 0 up to 17 for p = 7. The parent
                // prints the raw wait status, so on Linux writer 3 shows as 13 * 256 = 3328.
                if (!mbtest::post(m, 60).empty()) _exit(10 + p);
            }
            // _exit skips the exit handlers and destructors, which are the parent's to run.
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);  // go
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "writer status " << st;
    }
}

// Marks blocks [first, first + n) as used by one message; false on overlap.
bool claim(std::vector<int>& owner, uint64_t first, uint64_t n, int who) {
    // 0 stands for a free block, so who must not be 0; message numbers start at 1. The vector ends
    // one past the highest claimed block: first = 3, n = 2 on an empty one gives size 5 with
    // blocks 0 to 2 free.
    if (owner.size() < first + n) owner.resize(first + n, 0);
    for (uint64_t b = first; b < first + n; ++b) {
        if (owner[b]) return false;
        owner[b] = who;
    }
    return true;
}

void check_base(const mbtest::TempBase& base, bool direct) {
    const int total = kProcs * kEach;
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_lockmbhdr(10), 0);
    base_status_rec st{};
    ASSERT_EQ(mb_getstatus(st), 0);
    mb_unlockmbhdr();
    EXPECT_EQ(st.last_number, static_cast<uint32_t>(total));
    EXPECT_EQ(st.message_count, static_cast<uint32_t>(total));
    EXPECT_EQ(base.bytes(".SID").size(), static_cast<size_t>(total) * 20);

    std::vector<int> data_owner, header_owner;
    std::set<std::pair<int, int>> seen;
    for (int n = 1; n <= total; ++n) {
        mb_message msg{};
        // header.number is 0 here, so the lookup goes by position; found below goes by number and
        // must reach the same record.
        msg.index_pos = static_cast<uint32_t>(n - 1);
        ASSERT_EQ(mb_getmsgidx(msg), 0);
        ASSERT_EQ(msg.index.number, static_cast<uint32_t>(n)) << "index order at " << n - 1;
        mb_message found{};
        found.header.number = static_cast<uint32_t>(n);
        ASSERT_EQ(mb_getmsgidx(found), 0);
        EXPECT_EQ(found.index_pos, static_cast<uint32_t>(n - 1));

        ASSERT_EQ(mb_getmsghdr(msg), 0) << n;
        EXPECT_EQ(msg.header.number, static_cast<uint32_t>(n));
        int p = -1, k = -1;
        ASSERT_EQ(std::sscanf(msg.subj, "Message %d-%d", &p, &k), 2);
        EXPECT_TRUE(seen.insert({p, k}).second) << "twice: " << msg.subj;
        EXPECT_EQ(std::string(msg.from), "Node " + std::to_string(p));
        std::string text;
        EXPECT_EQ(mb_getmsgtxt(msg, text), 0);
        EXPECT_EQ(text, text_for(p, k)) << msg.subj;

        const uint32_t datlen = mb_getmsgdatlen(msg);
        EXPECT_EQ(msg.header.data_offset % 256, 0u);
        EXPECT_TRUE(claim(data_owner, msg.header.data_offset / 256, mb_datblocks(datlen), n)) << n;
        // Header blocks count from header_start: with 32 there, a header at 288 has rel 256 and is
        // block 1.
        const uint32_t rel = msg.index.header_pos - st.header_start;
        EXPECT_EQ(rel % 256, 0u);
        EXPECT_TRUE(claim(header_owner, rel / 256, mb_hdrblocks(msg.header.length), n)) << n;
        mb_freemsgmem(msg);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(total));
    mb_close();

    if (direct) {
        EXPECT_FALSE(base.exists(".SDA"));
        EXPECT_FALSE(base.exists(".SHA"));
        return;
    }
    // Every allocation entry tells the truth: 1 for a block in use, 0 else.
    const std::string sda = base.bytes(".SDA"), sha = base.bytes(".SHA");
    // Two bytes an entry here, one in .SHA. Equal sizes also show that neither file has entries
    // past the last used block.
    ASSERT_EQ(sda.size(), data_owner.size() * 2);
    ASSERT_EQ(sha.size(), header_owner.size());
    for (size_t b = 0; b < data_owner.size(); ++b)
        EXPECT_EQ(sda.substr(2 * b, 2), mbtest::le16(data_owner[b] ? 1 : 0)) << "data block " << b;
    for (size_t b = 0; b < header_owner.size(); ++b) EXPECT_EQ(sha[b], header_owner[b] ? 1 : 0) << "header block " << b;
}

TEST(MultiProcess, ReuseMode) {
    mbtest::TempBase base;
    base.create(0);
    run_writers();
    check_base(base, false);
}

TEST(MultiProcess, DirectMode) {
    mbtest::TempBase base;
    base.create(mb::kDirectMode);
    run_writers();
    check_base(base, true);
}

}  // namespace
