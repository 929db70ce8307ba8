// libFuzzer target: keys from the network through the key decoder and the
// line editor. The first bytes choose the field (its limit, its mode bits,
// a starting value, the terminal kind); the rest are the caller's keys,
// escape sequences, hot keys and junk alike, given one after another
// through the kit's key source. The editor is called again after every
// line until the keys are used up; then the idle limit ends the session
// (kit::SessionEnd). Nothing may read or write out of bounds, hang or
// return a line longer than its field.
#include <cstring>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/input.h"
#include "fuzz/fuzz_host.h"

namespace {

// Hands out the input's bytes as keys; once they are gone every wait
// passes its whole time on the fuzz host's clock, so the limits come.
class InputKeys : public plat::KeySource {
public:
    InputKeys(fuzz::Host& host, const uint8_t* data, size_t size) : host_(host), data_(data), size_(size) {}
    int read_key() override { return pos_ < size_ ? data_[pos_++] : -1; }
    bool wait_key(int timeout_ms) override {
        if (pos_ < size_) return true;
        host_.ms += static_cast<uint64_t>(timeout_ms > 0 ? timeout_ms : 0);
        return false;
    }
    bool done() const { return pos_ >= size_; }

private:
    fuzz::Host& host_;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Every mode bit a caller of the editor may give.
constexpr uint16_t kModes = MODE_UPPER | MODE_AUTOCAP | MODE_DIGITS | MODE_WRAP | MODE_CODES | MODE_DECIMAL | MODE_BAR |
                            MODE_EDIT | MODE_END_EMPTY | MODE_NO_CRLF | MODE_LETTERS | MODE_AUTODEL;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Host host;
    if (size < 4) return 0;
    reset_doorvars();
    const int limit = 1 + data[0] % 80;
    const uint16_t mode = static_cast<uint16_t>((data[1] | data[2] << 8) & kModes);
    user_misc = data[3] & 0x0F;  // plain, ANSI, colour, ...
    curatr = 7;
    timeleft = 3600;
    starttime = host.wall();
    InputKeys keys(host, data + 4, size - 4);
    plat::set_keys(&keys);

    char line[256];
    std::memset(line, 0, sizeof line);
    std::snprintf(line, static_cast<size_t>(limit) + 1, "%s", "Starting value of the field");
    fuzz::run([&] {
        for (int calls = 0; calls < 1000 && !keys.done(); ++calls) {
            const uint16_t got = getstr(line, limit, mode);
            if (std::strlen(line) > static_cast<size_t>(limit) || got > limit) std::abort();
        }
    });
    if (std::strlen(line) > static_cast<size_t>(limit)) std::abort();
    plat::set_keys(&host);
    reset_doorvars();
    return 0;
}
