// Share modes and byte-range locks, between two opens in one process and
// between two processes (a forked child stands for another node).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/share.h"
#include "tests/platform/other_process.h"

namespace {

using plat::Share;
using test::OtherProcess;

class ShareTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ckorval-share-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/SHARED.DAT";
        std::ofstream(path_, std::ios::binary) << "0123456789";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Opens the file for reading and writing, sharing it, and locks a range
    // of it: what a node does to change its record. -1 when either fails.
    int open_locked(off_t offset, off_t len) const {
        int fd = plat::share_open(path_, O_RDWR, Share::DenyNone);
        if (fd >= 0 && !plat::lock_range(fd, offset, len)) {
            ::close(fd);
            fd = -1;
        }
        return fd;
    }

    off_t size() const { return static_cast<off_t>(std::filesystem::file_size(path_)); }

    std::string dir_, path_;
};

struct Open {
    int flags;
    Share share;
    const char* name;
};
const Open kReadDenyWrite{O_RDONLY, Share::DenyWrite, "read/deny-write"};
const Open kReadDenyNone{O_RDONLY, Share::DenyNone, "read/deny-none"};
const Open kReadDenyAll{O_RDONLY, Share::DenyAll, "read/deny-all"};
const Open kRwDenyAll{O_RDWR, Share::DenyAll, "rw/deny-all"};
const Open kRwDenyNone{O_RDWR, Share::DenyNone, "rw/deny-none"};
const Open kWriteDenyAll{O_WRONLY, Share::DenyAll, "write/deny-all"};
const Open kWriteDenyNone{O_WRONLY, Share::DenyNone, "write/deny-none"};
const Open kRwDenyWrite{O_RDWR, Share::DenyWrite, "rw/deny-write"};

struct MatrixCase {
    Open first, second;
    bool second_ok;
};
const MatrixCase kMatrix[] = {
    {kReadDenyWrite, kReadDenyWrite, true},  // readers share
    {kReadDenyWrite, kRwDenyAll, false},     // a reader keeps writers out
    {kReadDenyWrite, kRwDenyNone, false},    // even sharing ones
    {kRwDenyAll, kReadDenyWrite, false},     // a writer keeps readers out
    {kRwDenyAll, kReadDenyNone, false},
    {kRwDenyNone, kRwDenyNone, true},      // the node file's way
    {kRwDenyNone, kReadDenyWrite, false},  // cannot deny what is held
    {kRwDenyNone, kReadDenyNone, true},
    {kReadDenyNone, kReadDenyWrite, true},
    {kReadDenyAll, kReadDenyNone, false},
    {kWriteDenyAll, kReadDenyNone, false},
    {kWriteDenyNone, kWriteDenyNone, true},
    {kWriteDenyNone, kReadDenyNone, true},
    {kWriteDenyNone, kReadDenyWrite, false},  // cannot deny a writer in
    {kRwDenyWrite, kReadDenyNone, true},      // denies writing, not reading
    {kRwDenyWrite, kRwDenyNone, false},
    {kRwDenyWrite, kReadDenyWrite, false},  // the second cannot deny the first's writing
};

TEST_F(ShareTest, ModesHoldBetweenTwoOpensInOneProcess) {
    for (const MatrixCase& c : kMatrix) {
        const int a = plat::share_open(path_, c.first.flags, c.first.share);
        ASSERT_GE(a, 0) << c.first.name;
        errno = 0;
        const int b = plat::share_open(path_, c.second.flags, c.second.share);
        EXPECT_EQ(b >= 0, c.second_ok) << c.first.name << " then " << c.second.name;
        if (b < 0) {
            EXPECT_EQ(errno, EACCES);
        } else {
            ::close(b);
        }
        ::close(a);
    }
}

TEST_F(ShareTest, ModesHoldBetweenProcessesAndEndWithTheClose) {
    for (const MatrixCase& c : kMatrix) {
        OtherProcess other([&] { return plat::share_open(path_, c.first.flags, c.first.share); });
        ASSERT_TRUE(other.opened()) << c.first.name;
        const int b = plat::share_open(path_, c.second.flags, c.second.share);
        EXPECT_EQ(b >= 0, c.second_ok) << c.first.name << " then " << c.second.name;
        if (b >= 0) {
            ::close(b);
            continue;
        }
        EXPECT_EQ(errno, EACCES);
        other.release();
        const int again = plat::share_open(path_, c.second.flags, c.second.share);
        EXPECT_GE(again, 0) << c.second.name << " after the other closed";
        ::close(again);
    }
}

TEST_F(ShareTest, RefusedOpenDoesNotTruncateOrCreate) {
    OtherProcess other([&] { return plat::share_open(path_, O_RDONLY, Share::DenyWrite); });
    ASSERT_TRUE(other.opened());
    EXPECT_LT(plat::share_open(path_, O_WRONLY | O_TRUNC, Share::DenyAll), 0);
    EXPECT_EQ(size(), 10);
    const std::string fresh = dir_ + "/NEW.DAT";
    const int fd = plat::share_open(fresh, O_WRONLY | O_CREAT | O_TRUNC, Share::DenyAll);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
}

// Opens that race, as nodes do: several processes take the file deny-all
// over and over (waiting their turn) and add one to a count kept in it,
// reading, pausing and writing back. Two of them ever inside at once would
// lose a count. Readers sharing the file (deny-write) look in between and
// must never find a writer's half-done change (the count's two copies
// differing).
TEST_F(ShareTest, RacingOpensNeverOverlap) {
    constexpr int kWriters = 4, kReaders = 2, kEach = 150;
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << std::string(8, '\0');
    std::vector<pid_t> pids;
    for (int p = 0; p < kWriters + kReaders; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const bool writer = p < kWriters;
            for (int k = 0; k < kEach; ++k) {
                const int fd = writer ? plat::share_open_wait(path_, O_RDWR, Share::DenyAll, 0600, 20000)
                                      : plat::share_open_wait(path_, O_RDONLY, Share::DenyWrite, 0600, 20000);
                if (fd < 0) ::_exit(2);
                uint32_t copies[2];
                if (::pread(fd, copies, sizeof copies, 0) != sizeof copies) ::_exit(3);
                if (copies[0] != copies[1]) ::_exit(4);  // a writer is inside too
                if (writer) {
                    ++copies[0];
                    if (::pwrite(fd, &copies[0], 4, 0) != 4) ::_exit(3);
                    ::usleep(50);
                    if (::pwrite(fd, &copies[0], 4, 4) != 4) ::_exit(3);
                }
                ::close(fd);
            }
            ::_exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    }
    uint32_t copies[2] = {};
    std::ifstream(path_, std::ios::binary).read(reinterpret_cast<char*>(copies), sizeof copies);
    EXPECT_EQ(copies[0], static_cast<uint32_t>(kWriters * kEach));
    EXPECT_EQ(copies[1], copies[0]);
}

// A FIFO where a data file should be is refused at once: it would otherwise
// hold the open until a writer came. In a child process with an alarm, so
// that a hang fails the test.
TEST_F(ShareTest, FifoIsRefusedAtOnce) {
    const std::string fifo = dir_ + "/PIPE.MSG";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EXIT(
        {
            ::alarm(5);
            const bool refused = plat::share_open(fifo, O_RDONLY, Share::DenyWrite) < 0 && errno == ENXIO &&
                                 plat::share_open(fifo, O_WRONLY, Share::DenyAll) < 0;
            _exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // A file opened that way blocks as usual and appends where asked.
    const int fd = plat::share_open(path_, O_WRONLY | O_APPEND, Share::DenyAll);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);
    ::close(fd);
}

// Classic POSIX locks would all go when any descriptor of the file closes.
TEST_F(ShareTest, ClosingAnotherDescriptorKeepsTheMode) {
    const int mine = plat::share_open(path_, O_RDONLY, Share::DenyWrite);
    ASSERT_GE(mine, 0);
    ::close(::open(path_.c_str(), O_RDONLY));
    OtherProcess writer([&] { return plat::share_open(path_, O_RDWR, Share::DenyNone); });
    EXPECT_FALSE(writer.opened());
    ::close(mine);
}

TEST_F(ShareTest, RangeLocksBetweenProcesses) {
    OtherProcess other([&] { return open_locked(0, 15); });
    ASSERT_TRUE(other.opened());
    const int fd = plat::share_open(path_, O_RDWR, Share::DenyNone);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(plat::lock_range(fd, 0, 15));
    EXPECT_FALSE(plat::lock_range(fd, 14, 1));
    EXPECT_TRUE(plat::lock_range(fd, 15, 15));  // the next record is free
    EXPECT_TRUE(plat::unlock_range(fd, 15, 15));
    other.release();
    EXPECT_TRUE(plat::lock_range(fd, 0, 15));
    ::close(fd);
}

TEST_F(ShareTest, RangeLocksBetweenTwoOpensInOneProcess) {
    const int a = plat::share_open(path_, O_RDWR, Share::DenyNone);
    const int b = plat::share_open(path_, O_RDONLY, Share::DenyNone);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(plat::lock_range(a, 0, 32));
    EXPECT_FALSE(plat::lock_range(b, 0, 1));  // a reader's lock meets the writer's
    EXPECT_TRUE(plat::unlock_range(a, 0, 32));
    EXPECT_TRUE(plat::lock_range(b, 0, 1));
    EXPECT_FALSE(plat::lock_range(a, 0, 1));
    ::close(b);
    EXPECT_TRUE(plat::lock_range(a, 0, 1));  // gone with b's close
    ::close(a);
}

// A lock "to the end of the file" (length 0) must not reach the bytes that
// stand for the share modes, or every later open would look refused.
TEST_F(ShareTest, WholeFileLockLeavesOpensAlone) {
    OtherProcess other([&] { return open_locked(0, 0); });
    ASSERT_TRUE(other.opened());
    const int fd = plat::share_open(path_, O_RDWR, Share::DenyNone);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(plat::lock_range(fd, 1'000'000, 1));
    ::close(fd);
}

}  // namespace
