#include "platform/clock.h"

#include <cerrno>
#include <poll.h>

#include "platform/terminal.h"

namespace plat {
namespace {

class SystemClock : public Clock {
public:
    uint64_t mono_ms() override { return real_mono_ms(); }
    time_t wall() override { return ::time(nullptr); }
    bool sleep_ms(uint32_t ms) override {
        out_flush();
        const unsigned breaks = interrupt_count();
        const uint64_t end = mono_ms() + ms;
        for (;;) {
            uint64_t t = mono_ms();
            if (t >= end) return true;
            if (interrupt_count() != breaks) return false;
            // poll() with no descriptors: sleeps; a signal wakes it early
            // with EINTR, and only a break ends the sleep.
            const uint64_t left = end - t;
            int r = ::poll(nullptr, 0, static_cast<int>(left < 60000 ? left : 60000));
            (void)r;  // an interruption is seen at the top of the loop
        }
    }
};

SystemClock g_system;
Clock* g_clock = &g_system;

}  // namespace

uint64_t real_mono_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void set_clock(Clock* c) { g_clock = c ? c : &g_system; }
Clock& clock() { return *g_clock; }
bool clock_is_system() { return g_clock == &g_system; }

}  // namespace plat
