// Monotonic and wall clocks, and the one way to sleep. A seam: tests install
// a fake clock whose sleeps only move its time on.
#pragma once
#include <cstdint>
#include <ctime>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint64_t mono_ms() = 0;  // milliseconds since an arbitrary start
    virtual time_t wall() = 0;       // seconds since 1970
    // Sleeps for ms milliseconds, or until an interrupt signal (SIGINT).
    // Returns true when the full time passed. A hang-up does not end it:
    // only key waits end with the caller, while the work after a hang-up
    // (the store, the log, the posting and their retries) still gets its
    // full time.
    virtual bool sleep_ms(uint32_t ms) = 0;
};

void set_clock(Clock* clock);  // nullptr restores the system clock
Clock& clock();
// False while a test's clock is installed: waits on other processes then
// step that clock instead of sleeping in the kernel.
bool clock_is_system();

// Milliseconds of the system's monotonic clock, whatever clock is installed:
// for waits on other processes, which a test's clock has no say over.
uint64_t real_mono_ms();

inline uint64_t mono_ms() { return clock().mono_ms(); }
inline time_t wall_time() { return clock().wall(); }
inline bool sleep_ms(uint32_t ms) { return clock().sleep_ms(ms); }

}  // namespace plat
