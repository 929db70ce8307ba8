// A posting process killed at any one of its writes (before the write, or
// half way through it) leaves a base that is consistent and still reads
// back every earlier message; the next post then succeeds and is counted.
// The writes are counted through the platform's system-call table in a
// child process, which kills itself at the chosen one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <vector>

#include "mblib/mbcheck.h"
#include "platform/sysio.h"
#include "tests/mblib/mb_fixture.h"

namespace {

enum class Kill { BeforeWrite, HalfWritten };

int g_countdown;
Kill g_kill;

ssize_t dying_pwrite(int fd, const void* buf, size_t len, off_t pos) {
    if (--g_countdown == 0) {
        if (g_kill == Kill::HalfWritten && len > 1) {
            if (::pwrite(fd, buf, len / 2, pos) < 0) {
                // dying either way
            }
        }
        ::raise(SIGKILL);
    }
    return ::pwrite(fd, buf, len, pos);
}

mbtest::Post message(int k) {
    mbtest::Post p;
    p.subj = "Subject " + std::to_string(k);
    p.text = std::string(static_cast<size_t>(100 + 211 * k), static_cast<char>('a' + k));
    p.time = 760000000u + static_cast<uint32_t>(k);
    return p;
}

// Posts message k in a child that is killed at its write number `at`.
// True when the child was killed there; false when it finished first.
bool post_killed_at(int k, int at, Kill how) {
    const pid_t pid = fork();
    if (pid == 0) {
        g_countdown = at;
        g_kill = how;
        plat::sys().pwrite = dying_pwrite;
        _exit(mbtest::post(message(k)).empty() ? 0 : 1);
    }
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, 0), pid);
    if (WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) return true;
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    return false;
}

// Status, index, headers and allocation maps agree: every counted message
// has its header and index, numbers ascend, its blocks are marked in use and
// belong to no other message. Problems found, one line each.
std::vector<std::string> inconsistencies(const mbtest::TempBase& base) {
    std::vector<std::string> out;
    if (mb_open(10) != 0) return {"base not opened"};
    base_status_rec st{};
    if (mb_lockmbhdr(10) != 0 || mb_getstatus(st) != 0) {
        mb_close();
        return {"status not read"};
    }
    mb_unlockmbhdr();
    const bool direct = st.base_flags & mb::kDirectMode;
    const std::string sda = base.bytes(".SDA"), sha = base.bytes(".SHA");
    const size_t sdt_size = base.bytes(".SDT").size();
    std::set<uint64_t> data_blocks, header_blocks;
    uint32_t last = 0;
    for (uint32_t i = 0; i < st.message_count; ++i) {
        const std::string at = "message at " + std::to_string(i) + ": ";
        mb_message msg{};
        msg.index_pos = i;
        if (mb_getmsgidx(msg) != 0) {
            out.push_back(at + "index record not read");
            continue;
        }
        const index_rec idx = msg.index;
        if (int r = mb_getmsghdr(msg)) {
            out.push_back(at + "header unreadable (" + std::to_string(r) + ")");
            continue;
        }
        if (msg.header.number != idx.number) out.push_back(at + "index and header numbers differ");
        if (idx.number <= last) out.push_back(at + "numbers do not ascend");
        last = idx.number;
        if (msg.header.data_offset % 256 || uint64_t{msg.header.data_offset} + mb_getmsgdatlen(msg) > sdt_size)
            out.push_back(at + "data outside .SDT");
        const uint64_t first_hdr = (idx.header_pos - st.header_start) / 256;
        for (uint64_t b = first_hdr; b < first_hdr + mb_hdrblocks(msg.header.length); ++b) {
            if (!header_blocks.insert(b).second) out.push_back(at + "header block used twice");
            if (!direct && (b >= sha.size() || sha[b] == 0)) out.push_back(at + "header block marked free");
        }
        const uint64_t first_dat = msg.header.data_offset / 256;
        for (uint64_t b = first_dat; b < first_dat + mb_datblocks(mb_getmsgdatlen(msg)); ++b) {
            if (!data_blocks.insert(b).second) out.push_back(at + "data block used twice");
            if (!direct && (2 * b + 1 >= sda.size() || (sda[2 * b] == 0 && sda[2 * b + 1] == 0)))
                out.push_back(at + "data block marked free");
        }
        mb_freemsgmem(msg);
    }
    if (st.last_number != last) out.push_back("last number is not the newest message's");
    index_rec tail{};
    if (st.message_count && (mb_getlastidx(tail) != 0 || tail.number != last))
        out.push_back("the last index record read is not the last counted one");
    mb_close();
    return out;
}

// Message k reads back with its number, subject and text.
void expect_reads_back(int k, uint32_t number, const std::string& when) {
    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    msg.header.number = number;
    ASSERT_EQ(mb_getmsgidx(msg), 0) << when << " message " << number;
    ASSERT_EQ(mb_getmsghdr(msg), 0) << when << " message " << number;
    std::string text;
    EXPECT_EQ(mb_getmsgtxt(msg, text), 0);
    EXPECT_EQ(std::string(msg.subj), message(k).subj) << when;
    EXPECT_EQ(text, message(k).text) << when;
    mb_freemsgmem(msg);
    mb_close();
}

uint32_t message_count() {
    EXPECT_EQ(mb_open(10), 0);
    base_status_rec st{};
    EXPECT_EQ(mb_getstatus(st), 0);
    mb_close();
    return st.message_count;
}

// Three earlier messages (one deleted, so reuse mode has a hole to fill),
// then the post that is killed, then the next post.
void kill_at_every_write(uint16_t flags) {
    int kills = 0;
    for (Kill how : {Kill::BeforeWrite, Kill::HalfWritten}) {
        for (int at = 1;; ++at) {
            mbtest::TempBase base;
            base.create(flags);
            for (int k = 1; k <= 3; ++k) ASSERT_EQ(mbtest::post(message(k)), "");
            const std::string when = "killed at write " + std::to_string(at) +
                                     (how == Kill::HalfWritten ? " (half written)" : " (before it)");
            if (!post_killed_at(4, at, how)) break;
            ++kills;
            for (const std::string& p : inconsistencies(base)) ADD_FAILURE() << when << ": " << p;
            for (const std::string& p : mb_check(base.dir + "/TEST")) ADD_FAILURE() << when << ", check: " << p;
            const uint32_t counted = message_count();
            EXPECT_TRUE(counted == 3 || counted == 4) << when;
            for (int k = 1; k <= 3; ++k) expect_reads_back(k, static_cast<uint32_t>(k), when);

            // The next post is counted after whatever the killed one left.
            ASSERT_EQ(mbtest::post(message(5)), "") << when;
            for (const std::string& p : inconsistencies(base)) ADD_FAILURE() << when << ", then posted: " << p;
            for (const std::string& p : mb_check(base.dir + "/TEST"))
                ADD_FAILURE() << when << ", then posted, check: " << p;
            EXPECT_EQ(message_count(), counted + 1) << when;
            expect_reads_back(5, counted + 1, when + ", then posted");
            for (int k = 1; k <= 3; ++k) expect_reads_back(k, static_cast<uint32_t>(k), when + ", then posted");
        }
    }
    EXPECT_GE(kills, 2 * (flags & mb::kDirectMode ? 4 : 6)) << "every write of a post was a kill point";
}

TEST(Crash, KilledAtAnyWriteOfAReusePostLeavesAConsistentBase) { kill_at_every_write(0); }

TEST(Crash, KilledAtAnyWriteOfADirectPostLeavesAConsistentBase) { kill_at_every_write(mb::kDirectMode); }

TEST(Crash, AnIndexRecordPastTheCountIsIgnoredAndOverwritten) {
    mbtest::TempBase base;
    base.create();
    for (int k = 1; k <= 2; ++k) ASSERT_EQ(mbtest::post(message(k)), "");
    // A third message whose status write never happened: header, index and
    // blocks on disk, the status still counting two.
    const std::string shd_before = base.bytes(".SHD");
    ASSERT_EQ(mbtest::post(message(3)), "");
    std::string shd = base.bytes(".SHD");
    shd.replace(8, 24, shd_before.substr(8, 24));
    base.write(".SHD", shd);
    ASSERT_EQ(base.bytes(".SID").size(), 60u);

    ASSERT_EQ(mb_open(10), 0);
    mb_message msg{};
    msg.header.number = 3;
    EXPECT_EQ(mb_getmsgidx(msg), 1);
    msg = mb_message{};
    msg.index_pos = 2;
    EXPECT_EQ(mb_getmsgidx(msg), 1);
    index_rec last{};
    ASSERT_EQ(mb_getlastidx(last), 0);
    EXPECT_EQ(last.number, 2u);
    mb_close();
    EXPECT_TRUE(inconsistencies(base).empty());

    ASSERT_EQ(mbtest::post(message(4)), "");
    EXPECT_EQ(base.bytes(".SID").size(), 60u);
    EXPECT_TRUE(inconsistencies(base).empty());
    expect_reads_back(4, 3, "posted over the uncounted record");
}

}  // namespace
