#include "tests/support/fake_terminal.h"

#include <algorithm>
#include <cstdio>

#include "ckorval/doorstate.h"
#include "doorkit/doorvars.h"
#include "mblib/mbvars.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace test {

namespace {

// The kit's, the door's and the message base library's state back to their
// start values, each by the reset its module owns.
void reset_state() {
    reset_doorvars();
    reset_doorstate();
    reset_mbvars();
}

}  // namespace

void colour_caller() {
    user_misc = 3;
    curatr = 7;
    user_level = 50;
    timeleft = 3600;
    starttime = plat::wall_time();
}

FakeTerminal::FakeTerminal() {
    reset_state();
    plat::set_output(this);
    plat::set_keys(this);
    plat::set_clock(this);
}

FakeTerminal::~FakeTerminal() {
    plat::set_output(nullptr);
    plat::set_keys(nullptr);
    plat::set_clock(nullptr);
    reset_state();
}

void FakeTerminal::type(const std::string& keys) {
    for (unsigned char c : keys) script_.push_back({c, 0});
}

void FakeTerminal::pause_ms(uint64_t ms) { script_.push_back({-1, ms}); }

void FakeTerminal::type_reading(const std::string& keys) {
    for (unsigned char c : keys) {
        if (c == static_cast<unsigned char>(kReads[0])) pause_ms(kReadingMs);
        else script_.push_back({c, 0});
    }
}

std::string FakeTerminal::take() {
    std::string s = output.substr(taken_);
    taken_ = output.size();
    return s;
}

int FakeTerminal::read_key() {
    // A scripted pause holds the next keys back until its time has passed.
    while (!script_.empty() && script_.front().key < 0) {
        if (pause_until_ == 0) pause_until_ = time_ms + script_.front().due_ms;
        if (time_ms < pause_until_) return -1;
        pause_until_ = 0;
        script_.pop_front();
    }
    if (script_.empty()) return -1;
    int k = script_.front().key;
    script_.pop_front();
    return k;
}

// Like a terminal, the wait ends when a key comes: at the end of a scripted
// pause with a key behind it, or after the whole timeout.
bool FakeTerminal::wait_key(int timeout_ms) {
    if (!script_.empty() && script_.front().key >= 0) return true;
    const uint64_t until = time_ms + static_cast<uint64_t>(timeout_ms < 0 ? 0 : timeout_ms);
    if (script_.size() > 1) {
        if (pause_until_ == 0) pause_until_ = time_ms + script_.front().due_ms;
        if (pause_until_ <= until) {
            time_ms = std::max(time_ms, pause_until_);
            return true;
        }
    }
    time_ms = until;
    return false;
}

std::string printable(const std::string& bytes) {
    std::string r;
    for (unsigned char c : bytes) {
        if (c == 27) r += "\\e";
        else if (c == '\r') r += "\\r";
        else if (c == '\n') r += "\\n";
        else if (c < 32 || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            r += b;
        } else r += static_cast<char>(c);
    }
    return r;
}

}  // namespace test
