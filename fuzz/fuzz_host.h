// What the kit's fuzz targets share: a scratch board directory, a terminal
// that swallows output and always has a key ready (so no prompt waits), a
// clock whose waits take no time, and the ends of a session or a run caught
// where the main path would take them.
#pragma once
#include <cstdint>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/ending.h"
#include "doorkit/sessionend.h"
#include "platform/clock.h"
#include "platform/terminal.h"

namespace fuzz {

class Host : public plat::OutputSink, public plat::KeySource, public plat::Clock {
public:
    Host() {
        char tmpl[] = "/tmp/kitfuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        dir += '/';
        ::mkdir((dir + "USER").c_str(), 0700);
        ::mkdir((dir + "MSGS").c_str(), 0700);
        plat::set_output(this);
        plat::set_keys(this);
        plat::set_clock(this);
    }
    ~Host() override {
        for (const char* f : {"XTRN.DAT", "INTRSBBS.DAT", "NODE.DAB", "USER/NAME.DAT"}) ::unlink((dir + f).c_str());
        ::rmdir((dir + "USER").c_str());
        ::rmdir((dir + "MSGS").c_str());
        ::rmdir(dir.c_str());
    }

    void put(const char* name, const uint8_t* data, size_t size) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        if (!f) std::abort();
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }

    void write(const char*, size_t len) override { written += len; }
    int read_key() override { return '\r'; }
    bool wait_key(int) override { return true; }
    uint64_t mono_ms() override { return ms; }
    time_t wall() override { return static_cast<time_t>(1'700'000'000 + ms / 1000); }
    bool sleep_ms(uint32_t n) override {
        ms += n;
        return true;
    }

    std::string dir;  // ends in a slash
    size_t written = 0;
    uint64_t ms = 0;
};

// The door works in its own folder: while one lives, the current directory
// is the host's scratch folder, and it goes back afterwards (libFuzzer reads
// its corpus by the relative paths it was given).
class InDoorFolder {
public:
    explicit InDoorFolder(const std::string& dir) : back_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (back_ < 0 || ::chdir(dir.c_str()) != 0) std::abort();
    }
    ~InDoorFolder() {
        if (::fchdir(back_) != 0) std::abort();
        ::close(back_);
    }
    InDoorFolder(const InDoorFolder&) = delete;
    InDoorFolder& operator=(const InDoorFolder&) = delete;

private:
    int back_;
};

// Runs fn; an end of the session or the run (thrown to the main path) is
// an ordinary outcome.
template <typename Fn>
void run(Fn&& fn) {
    try {
        fn();
    } catch (const kit::SessionEnd&) {
    } catch (const RunEnd&) {
    } catch (const Abandoned&) {}
}

}  // namespace fuzz
