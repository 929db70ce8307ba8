// Waits on another program's lock: each has a time limit, sleeps between
// tries, and wakes rarely. The other program is a real process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/lock.h"
#include "platform/share.h"
#include "tests/platform/other_process.h"
#include "tests/platform/temp_dir.h"

namespace {

using test::OtherProcess;
using Clock = std::chrono::steady_clock;

// CPU time and wake-ups (voluntary context switches: each sleep that ends)
// of this process; preemptions by a busy machine are not the wait's.
struct Usage {
    double cpu_ms;
    long switches;
    static Usage now() {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        timespec cpu{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
        return {static_cast<double>(cpu.tv_sec) * 1000.0 + static_cast<double>(cpu.tv_nsec) / 1e6, ru.ru_nvcsw};
    }
};

class LockWait : public testing::Test {
protected:
    void SetUp() override {
        std::ofstream(path_, std::ios::binary) << std::string(64, '\0');
        fd_ = ::open(path_.c_str(), O_RDWR);
    }
    void TearDown() override { ::close(fd_); }
    // Another node holding bytes 0 to 31 (a base's header lock).
    std::unique_ptr<OtherProcess> holder() const {
        const std::string p = path_;
        return std::make_unique<OtherProcess>([p] {
            int fd = ::open(p.c_str(), O_RDWR);
            return fd >= 0 && plat::try_lock(fd, 0, 32) ? fd : -1;
        });
    }
    test::TempDir dir_{"ckorval-lock"};
    std::string path_ = dir_.path + "/MAIL.SHD";
    int fd_ = -1;
};

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A lock held for the whole wait: every kind of wait gives up at its limit,
// having slept nearly all of it (under 0.1 % of a core, at most 25
// wake-ups a second).
TEST_F(LockWait, HeldThroughoutGivesUpAtTheLimitAsleep) {
    struct Case {
        const char* what;
        bool (*wait)(int fd, uint64_t limit_ms);
        double cpu_share;  // of the time waited, at most
        long wakeups;      // a second, at most
    };
    const Case cases[] = {
        // Ten wake-ups a second, each a try: about 0.07 % here.
        {"back-off",
         [](int fd, uint64_t ms) { return plat::retry_with_backoff(ms, [fd] { return plat::try_lock(fd, 0, 32); }); },
         0.002, 12},
        {"lock wait", [](int fd, uint64_t ms) { return plat::lock_wait(fd, 0, 32, ms); }, 0.001, 5},
        {"record range", [](int fd, uint64_t ms) { return plat::lock_range_wait(fd, 0, 32, ms); }, 0.001, 5},
    };
    auto other = holder();
    ASSERT_TRUE(other->opened());
    constexpr uint64_t kLimit = 1900;  // not a whole number of ticks
    for (const Case& c : cases) {
        const Usage before = Usage::now();
        const auto start = Clock::now();
        EXPECT_FALSE(c.wait(fd_, kLimit)) << c.what;
        const double waited = ms_since(start);
        const Usage after = Usage::now();
        EXPECT_GE(waited, kLimit - 5) << c.what;
        EXPECT_LT(waited, kLimit + 250) << c.what;
        EXPECT_LT(after.cpu_ms - before.cpu_ms, kLimit * c.cpu_share) << c.what;
        EXPECT_LE(after.switches - before.switches, c.wakeups * 2 + 2) << c.what;
        RecordProperty(std::string(c.what) + " cpu_us", static_cast<int>((after.cpu_ms - before.cpu_ms) * 1000));
        RecordProperty(std::string(c.what) + " wakeups", static_cast<int>(after.switches - before.switches));
    }
}

// Let go during the wait: the lock is had soon after.
TEST_F(LockWait, ReleasedDuringTheWaitIsHadPromptly) {
    for (bool blocking : {false, true}) {
        // Another node that holds the lock for 300 ms and then ends.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t other = ::fork();
        if (other == 0) {
            int fd = ::open(path_.c_str(), O_RDWR);
            const char ok = fd >= 0 && plat::try_lock(fd, 0, 32) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            ::usleep(300 * 1000);
            ::_exit(0);
        }
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        const auto start = Clock::now();
        const bool had = blocking ? plat::lock_wait(fd_, 0, 32, 5000)
                                  : plat::retry_with_backoff(5000, [this] { return plat::try_lock(fd_, 0, 32); });
        const double waited = ms_since(start);
        ::waitpid(other, nullptr, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_TRUE(had) << blocking;
        EXPECT_GE(waited, 250) << blocking;
        EXPECT_LT(waited, 300 + 150) << blocking;  // a back-off step
        plat::unlock(fd_, 0, 32);
    }
}

TEST_F(LockWait, FirstTryIsAlwaysMadeAndAFreeLockIsHadAtOnce) {
    EXPECT_TRUE(plat::lock_wait(fd_, 0, 32, 0));
    EXPECT_TRUE(plat::unlock(fd_, 0, 32));
    EXPECT_TRUE(plat::lock_wait_blocking(fd_, 0, 32, 0));
    EXPECT_TRUE(plat::unlock(fd_, 0, 32));
    auto other = holder();
    const auto start = Clock::now();
    EXPECT_FALSE(plat::lock_wait(fd_, 0, 32, 0));
    EXPECT_FALSE(plat::lock_wait_blocking(fd_, 0, 32, 0));
    EXPECT_LT(ms_since(start), 50);
}

// The blocking wait tells its caller how it goes at least four times a
// second, may be given up by it, and is not ended by a hang-up's signal.
TEST_F(LockWait, BlockingWaitStepsAndOutlastsSignals) {
    auto other = holder();
    struct sigaction hup {
    }, old{};
    hup.sa_handler = [](int) {};
    sigaction(SIGHUP, &hup, &old);
    pid_t me = ::getpid();
    pid_t pest = ::fork();
    if (pest == 0) {
        for (int i = 0; i < 10; ++i) {
            ::usleep(50 * 1000);
            ::kill(me, SIGHUP);
        }
        ::_exit(0);
    }
    std::vector<uint64_t> steps;
    const auto start = Clock::now();
    EXPECT_FALSE(plat::lock_wait_blocking(fd_, 0, 32, 1000, true, [&](uint64_t waited) {
        steps.push_back(waited);
        return true;
    }));
    EXPECT_GE(ms_since(start), 995);
    ::waitpid(pest, nullptr, 0);
    sigaction(SIGHUP, &old, nullptr);
    ASSERT_GE(steps.size(), 3u);
    EXPECT_LT(steps.front(), 400u);
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i] - steps[i - 1], 300u);

    // The caller gives up at its first step.
    int calls = 0;
    const auto again = Clock::now();
    EXPECT_FALSE(plat::lock_wait_blocking(fd_, 0, 32, 10000, true, [&](uint64_t) { return ++calls < 1; }));
    EXPECT_EQ(calls, 1);
    EXPECT_LT(ms_since(again), 600);
    // SIGALRM is the program's again: its default would end the process.
    struct sigaction now {};
    sigaction(SIGALRM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// On the program's clock: the back-off doubles from 1 ms to 100 ms, so a
// ten-second wait wakes about ten times a second and ends at its limit.
class CountingClock : public plat::Clock {
public:
    uint64_t mono_ms() override { return t; }
    time_t wall() override { return 0; }
    bool sleep_ms(uint32_t ms) override {
        sleeps.push_back(ms);
        t += ms;
        return true;
    }
    uint64_t t = 0;
    std::vector<uint32_t> sleeps;
};

TEST(Backoff, DoublesToAHundredMillisecondsAndEndsAtTheLimit) {
    CountingClock c;
    plat::set_clock(&c);
    int tries = 0;
    EXPECT_FALSE(plat::retry_with_backoff(10000, [&] { return ++tries, false; }));
    plat::set_clock(nullptr);
    ASSERT_GE(c.sleeps.size(), 9u);
    EXPECT_EQ(std::vector<uint32_t>(c.sleeps.begin(), c.sleeps.begin() + 9),
              (std::vector<uint32_t>{1, 2, 4, 8, 16, 32, 64, 100, 100}));
    EXPECT_EQ(c.t, 10000u);
    EXPECT_LE(c.sleeps.size(), 11u * 10);
    EXPECT_EQ(tries, static_cast<int>(c.sleeps.size()) + 1);  // one more at the deadline
}

// A program that keeps a whole-file flock on a shared file does not stand
// in the way of an open: the share modes are fcntl locks alone.
TEST_F(LockWait, AForeignFlockDoesNotStandInTheWay) {
    const std::string p = path_;
    OtherProcess flocker([p] {
        int fd = ::open(p.c_str(), O_RDONLY);
        return fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? fd : -1;
    });
    ASSERT_TRUE(flocker.opened());
    const int fd = plat::share_open(path_, O_RDWR, plat::Share::DenyNone);
    EXPECT_GE(fd, 0);
    ::close(fd);
}

}  // namespace
