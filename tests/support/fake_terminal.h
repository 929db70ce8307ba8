// The terminal double for in-process tests: scripted keys, captured output
// bytes and a fake clock whose waits only move its time on (a 300-second
// inactivity test takes milliseconds). The program's exit path throws
// ProgramExit instead of ending the test process.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/terminal.h"

namespace test {

struct ProgramExit {
    int code;
};

// In a script for FakeTerminal::type_reading(): the caller reads the screen
// (an error and its pause or question) before typing the keys after it.
inline const std::string kReads = "\xFF";
constexpr uint64_t kReadingMs = 2000;

// The kit's caller for key and editor tests: colour ANSI, with time to
// spare, at the normal attribute.
void colour_caller();

class FakeTerminal : public plat::OutputSink, public plat::KeySource, public plat::Clock {
public:
    // Installs itself as sink, key source and clock, and the throwing exit
    // hook; resets the kit's, the door's and the message base library's
    // state. Undone by the destructor, which resets the state again.
    FakeTerminal();
    ~FakeTerminal() override;

    // Keys to type, in order. A wait of ms milliseconds before the next key
    // is scripted with pause_ms(). The keys scripted before a pause are the
    // ones that have arrived, and a drop of type-ahead takes them all; those
    // after it arrive once its time has passed.
    void type(const std::string& keys);
    void pause_ms(uint64_t ms);
    // As type(), with each kReads in keys the caller's reading time: a pause
    // of kReadingMs, so that the keys after it answer the screen shown.
    void type_reading(const std::string& keys);

    // Everything written so far, and the part since the last take().
    std::string output;
    std::string take();
    void clear() { output.clear(); }

    uint64_t time_ms = 1'000'000;
    time_t wall_base = 1'700'000'000;

    // OutputSink
    void write(const char* data, size_t len) override { output.append(data, len); }
    // KeySource
    int read_key() override;
    bool wait_key(int timeout_ms) override;
    // Clock
    uint64_t mono_ms() override { return time_ms; }
    time_t wall() override { return wall_base + static_cast<time_t>(time_ms / 1000); }
    bool sleep_ms(uint32_t ms) override {
        time_ms += ms;
        return true;
    }

private:
    struct Item {
        int key;          // -1: a pause
        uint64_t due_ms;  // for a pause: its length
    };
    std::deque<Item> script_;
    uint64_t pause_until_ = 0;
    size_t taken_ = 0;
};

// Runs fn and returns the exit code it ended with, or -1 when it returned.
template <typename Fn>
int run_to_exit(Fn&& fn) {
    try {
        fn();
    } catch (const ProgramExit& e) {
        return e.code;
    }
    return -1;
}

// Visible form of bytes for failure messages: \e, \r, \n, \xNN.
std::string printable(const std::string& bytes);

}  // namespace test
