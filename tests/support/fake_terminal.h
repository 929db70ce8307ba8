// The terminal double for in-process tests: scripted keys, captured output
// bytes and a fake clock whose waits only move its time on (a 300-second
// inactivity test takes milliseconds). A session's end unwinds to
// run_to_exit, which decides it as the program's main path does.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <type_traits>

#include "ckorval/entry.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace test {

// In a script for FakeTerminal::type_reading(): the caller reads the screen
// (an error and its pause or question) before typing the keys after it.
inline const std::string kReads = "\xFF";
constexpr uint64_t kReadingMs = 2000;

// The kit's caller for key and editor tests: colour ANSI, with time to
// spare, at the normal attribute.
void colour_caller();

class FakeTerminal : public plat::OutputSink, public plat::KeySource, public plat::Clock {
public:
    // Installs itself as sink, key source and clock; resets the kit's, the door's and the message base library's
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

// Runs fn through the door's main path (run_to_end) and returns the exit
// code the program would end with: the code fn returns when it returns an
// int, what its end means when it ends the run, or -1 when a fn without a
// code returned.
template <typename Fn>
int run_to_exit(Fn&& fn) {
    return run_to_end([&]() -> int {
        if constexpr (std::is_same_v<std::invoke_result_t<Fn&>, int>) {
            return fn();
        } else {
            fn();
            return -1;
        }
    });
}

// Visible form of bytes for failure messages: \e, \r, \n, \xNN.
std::string printable(const std::string& bytes);

}  // namespace test
