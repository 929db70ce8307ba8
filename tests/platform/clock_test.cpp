// The system clock's sleep: a hang-up no longer cuts it short (the work
// after a hang-up still gets its full retry times); a break does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace {

using Steady = std::chrono::steady_clock;

long ms_since(Steady::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t).count());
}

// In a child, since a hang-up is remembered for the rest of the process.
TEST(SystemClock, AfterAHangUpASleepTakesItsFullTime) {
    EXPECT_EXIT(
        {
            ::alarm(10);
            plat::report_hangup();
            const auto start = Steady::now();
            const bool full = plat::sleep_ms(300);
            const long took = ms_since(start);
            // A hang-up's signal arriving during the sleep does not end it.
            ::signal(SIGHUP, [](int) {});
            const auto again = Steady::now();
            if (::fork() == 0) {
                ::usleep(50 * 1000);
                ::kill(::getppid(), SIGHUP);
                ::_exit(0);
            }
            const bool full2 = plat::sleep_ms(300);
            const long took2 = ms_since(again);
            // The clock counts whole milliseconds: a sleep may end up to one
            // short of its time as measured here.
            _exit(full && took >= 298 && full2 && took2 >= 298 && !plat::connected() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
