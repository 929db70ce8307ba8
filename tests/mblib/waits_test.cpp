// A node waiting for another node's hold on a base: the header lock, the
// exclusive allocation files and the CRC history. Each wait lasts its retry time, sleeping: under
// 0.1 % of a core and at most 25 wake-ups a second. The other node is a
// real process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "mblib/mbio.h"
#include "mblib/mblib.h"
#include "tests/mblib/mb_fixture.h"
#include "tests/platform/other_process.h"

namespace {

struct Usage {
    double cpu_ms;
    long wakeups;
    double wall_ms;
    static Usage now() {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        timespec cpu{}, wall{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        clock_gettime(CLOCK_MONOTONIC, &wall);
        return {static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6, ru.ru_nvcsw,
                static_cast<double>(wall.tv_sec) * 1e3 + static_cast<double>(wall.tv_nsec) / 1e6};
    }
};

TEST(BaseWaits, HeldByAnotherNodeTheWaitSleepsItsRetryTime) {
    mbtest::TempBase base;
    base.create();
    struct Case {
        const char* what;
        std::function<int()> other;  // opens (and locks) in the other process
        std::function<int()> wait;   // the waiting call with a retry time of 1
        int result;
    };
    const std::string shd = base.path(".SHD"), sda = base.path(".SDA"), sha = base.path(".SHA"),
                      sch = base.path(".SCH");
    auto holding = [](const std::string& path, plat::Share share, bool lock) {
        return [=] {
            int fd = plat::share_open(path, O_RDWR | O_CREAT, share);
            if (fd >= 0 && lock && !plat::lock_range(fd, 0, 32)) return -1;
            return fd;
        };
    };
    const Case cases[] = {
        {"header lock", holding(shd, plat::Share::DenyNone, true), [] { return mb_lockmbhdr(1); }, -1},
        {".SDA held", holding(sda, plat::Share::DenyAll, false), [] { return mb_open_da(1); }, -2},
        {".SHA held", holding(sha, plat::Share::DenyAll, false), [] { return mb_open_ha(1); }, -2},
        {".SCH held", holding(sch, plat::Share::DenyAll, false), [] { return mb_addcrc(10, 0x1234, 1); }, -2},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mb_open(0), 0) << c.what;
        test::OtherProcess other(c.other);
        ASSERT_TRUE(other.opened()) << c.what;
        const Usage before = Usage::now();
        EXPECT_EQ(c.wait(), c.result) << c.what;
        const Usage after = Usage::now();
        const double waited = after.wall_ms - before.wall_ms, cpu = after.cpu_ms - before.cpu_ms;
        EXPECT_GE(waited, 995) << c.what;
        EXPECT_LT(waited, 1500) << c.what;
        EXPECT_LT(cpu, 0.001 * waited) << c.what << ": " << cpu << " ms of CPU";
        EXPECT_LE(after.wakeups - before.wakeups, 25) << c.what;
        RecordProperty(std::string(c.what) + " cpu_us", static_cast<int>(cpu * 1000));
        RecordProperty(std::string(c.what) + " wakeups", static_cast<int>(after.wakeups - before.wakeups));
        // Let go, the next try has it.
        other.release();
        EXPECT_EQ(c.wait(), 0) << c.what;
        mb_close_da();
        mb_close_ha();
        mb_unlockmbhdr();
        mb_close();
    }
}

// A program holding MAIL.SHD open deny-write (a host's upkeep, a backup) is
// waited for by mb_open as long as an allocation file's holder is: asleep,
// for the retry time, and the open follows its release.
TEST(BaseWaits, HeaderFileHeldDenyWriteIsWaitedForItsRetryTime) {
    mbtest::TempBase base;
    base.create();
    const std::string shd = base.path(".SHD");
    test::OtherProcess other([shd] { return plat::share_open(shd, O_RDWR, plat::Share::DenyWrite); });
    ASSERT_TRUE(other.opened());
    const Usage before = Usage::now();
    EXPECT_EQ(mb_open(1), 2);
    const Usage after = Usage::now();
    const double waited = after.wall_ms - before.wall_ms, cpu = after.cpu_ms - before.cpu_ms;
    EXPECT_GE(waited, 995);
    EXPECT_LT(waited, 1500);
    EXPECT_LT(cpu, 0.001 * waited) << cpu << " ms of CPU";
    other.release();
    EXPECT_EQ(mb_open(1), 0);
    mb_close();
}

}  // namespace
