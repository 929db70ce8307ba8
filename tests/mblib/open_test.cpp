// Opening a base, the header lock between processes, and the exclusive
// allocation files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "mblib/mbio.h"
#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;
using mbtest::le32;

// Checks what mb_open accepts, creates and leaves open, and how the locks behave towards a second
// process and over time. The library keeps its streams in globals such as shd_fp and sda_fp, so
// the tests look at them directly and even set them aside to stage a second opener. LockHolder
// supplies the rival process: one process may take the header lock twice, so a conflict needs a
// fork. The two clock helpers let the lock tests tell sleeping from spinning.
double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A child process that opens the base, takes the header lock and holds it
// until the parent closes the pipe.
class LockHolder {
public:
    // Returns after the child has reported, so ok() is settled and the lock, if taken, is already
    // held.
    LockHolder() {
        int ready[2], done[2];
        if (pipe(ready) != 0 || pipe(done) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // With its own copy of this end open, the child would not see the end of the pipe that
            // tells it to leave.
            close(done[1]);
            char c = (mb_open(10) == 0 && mb_lockmbhdr(0) == 0) ? 'y' : 'n';
            if (write(ready[1], &c, 1) != 1) _exit(2);
            while (read(done[0], &c, 1) > 0) {}
            _exit(0);
        }
        // If the child dies before writing, the read below then gets 0 bytes and ok_ is false;
        // with this end open it would block.
        close(ready[1]);
        close(done[0]);
        release_ = done[1];
        char c = 0;
        ok_ = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~LockHolder() {
        // Closing comes first: the child exits on it, and waitpid would otherwise wait for good.
        close(release_);
        int st;
        waitpid(pid_, &st, 0);
    }
    bool ok() const { return ok_; }

private:
    pid_t pid_;
    int release_;
    bool ok_ = false;
};

TEST(Open, MissingBaseIsCreatedEmpty) {
    mbtest::TempBase base;
    ASSERT_EQ(mb_open(10), 0);
    EXPECT_NE(shd_fp, nullptr);
    EXPECT_NE(sdt_fp, nullptr);
    EXPECT_NE(sid_fp, nullptr);
    mb_close();
    EXPECT_EQ(shd_fp, nullptr);
    for (const char* ext : {".SHD", ".SDT", ".SID"}) {
        EXPECT_TRUE(base.exists(ext)) << ext;
        EXPECT_EQ(base.bytes(ext), "") << ext;
    }
    EXPECT_FALSE(base.exists(".SDA"));
    mb_close();  // closing a closed base does nothing
}

TEST(Open, BaseHeaderIsChecked) {
    struct Case {
        std::string shd;
        int result;
    };
    // These 24 bytes and the 8 put before them in the cases fill the 32-byte base header.
    const std::string good_status = le32(0) + le32(0) + le32(32) + std::string(12, '\0');
    // 0x010F and 0x0110 sit on either side of the lowest accepted version.
    const Case cases[] = {
        {"SMB\x1a" + le16(0x01), 0},  // 7 bytes: a new base, not checked
        {"XMB\x1a" + le16(0x0120) + le16(32), -2},
        {std::string("SMB\x1a", 4) + le16(0x010F) + le16(32) + good_status, -3},
        {std::string("SMB\x1a", 4) + le16(0x0110) + le16(32) + good_status, 0},
        {std::string("SMB\x1a", 4) + le16(0x0120) + le16(32) + good_status, 0},
    };
    for (const Case& c : cases) {
        mbtest::TempBase base;
        base.write(".SHD", c.shd);
        EXPECT_EQ(mb_open(1), c.result) << mbtest::hex(c.shd);
        if (c.result != 0) {
            // Nothing stays open after a refusal, and no lock is left behind.
            EXPECT_EQ(shd_fp, nullptr);
            EXPECT_EQ(sdt_fp, nullptr);
            EXPECT_EQ(sid_fp, nullptr);
        } else {
            LockHolder other;
            EXPECT_TRUE(other.ok()) << "mb_open returned holding the header lock";
        }
        mb_close();
    }
}

TEST(Open, DosNamesFindExistingSpelling) {
    mbtest::TempBase base;
    base.create();
    for (const char* ext : {".SHD", ".SDT", ".SID"})
        ASSERT_EQ(rename(base.path(ext).c_str(), (base.dir + "/test" + mbtest::lower(ext)).c_str()), 0);
    ASSERT_EQ(mbtest::post({}), "");
    EXPECT_FALSE(base.exists(".SHD"));
    std::ifstream in(base.dir + "/test.shd", std::ios::binary);
    in.seekg(0, std::ios::end);
    // The 32-byte base header plus one 256-byte block for the message's header, so the post went
    // into the renamed file.
    EXPECT_EQ(in.tellg(), 32 + 256);
}

TEST(Lock, SameProcessRelocksAndCloseReleases) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    EXPECT_EQ(mb_lockmbhdr(10), 0);
    EXPECT_EQ(mb_lockmbhdr(0), 0);
    EXPECT_EQ(mb_unlockmbhdr(), 0);
    EXPECT_EQ(mb_lockmbhdr(0), 0);
    mb_close();  // releases the lock
    LockHolder other;
    EXPECT_TRUE(other.ok());
}

TEST(Lock, WaitsOutTheRetryTimeWithoutSpinning) {
    mbtest::TempBase base;
    base.create();
    LockHolder other;
    ASSERT_TRUE(other.ok());
    ASSERT_EQ(mb_open(0), -1);  // the base header check needs the lock too
    // Open the streams as another node would have them before the lock.
    ASSERT_EQ(mb::open_stream(".SHD", plat::Share::DenyNone, &shd_fp), mb::OpenResult::Ok);

    double t0 = wall_seconds(), c0 = cpu_seconds();
    EXPECT_EQ(mb_lockmbhdr(0), -1);
    EXPECT_LT(wall_seconds() - t0, 0.1);  // one attempt only

    t0 = wall_seconds();
    c0 = cpu_seconds();
    EXPECT_EQ(mb_lockmbhdr(2), -1);
    const double waited = wall_seconds() - t0, used = cpu_seconds() - c0;
    EXPECT_GE(waited, 1.95);
    EXPECT_LT(waited, 3.0);
    // A busy loop would burn close to the full 2 s; 10 percent allows about 0.2 s.
    EXPECT_LT(used, 0.1 * waited) << "CPU " << used << " s over " << waited << " s";
    RecordProperty("cpu_ms", static_cast<int>(used * 1000));
    RecordProperty("waited_ms", static_cast<int>(waited * 1000));
    // A message header lock is a range of its own.
    mb_message msg{};
    // Byte 32 is the first after the base header, whose lock the other process still holds; the
    // two ranges must not collide.
    msg.index.header_pos = 32;
    EXPECT_EQ(mb_lockmsghdr(msg, 0), 0);
    EXPECT_EQ(mb_unlockmsghdr(msg), 0);
}

TEST(Lock, AllocationFilesAreExclusive) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_open_da(0), 0);
    FILE* first = sda_fp;
    // With the global cleared, mb_open_da has to open the file anew while first still holds it, so
    // one process can play both sides.
    sda_fp = nullptr;
    const double t0 = wall_seconds();
    EXPECT_EQ(mb_open_da(1), -2);
    EXPECT_GE(wall_seconds() - t0, 0.95);
    std::fclose(first);
    EXPECT_EQ(mb_open_da(0), 0);
    mb_close_da();
    EXPECT_EQ(mb_open_ha(0), 0);
    FILE* ha = sha_fp;
    sha_fp = nullptr;
    EXPECT_EQ(mb_open_ha(0), -2);
    std::fclose(ha);
    // A directory where the file should be is no "access denied".
    mb_close();
    mbtest::TempBase other;
    ASSERT_EQ(mkdir(other.path(".SDA").c_str(), 0700), 0);
    // -2 is the result for a file that another opener holds; this failure gives -1 instead.
    EXPECT_EQ(mb_open_da(5), -1);
}

}  // namespace
