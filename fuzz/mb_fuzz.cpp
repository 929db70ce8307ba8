// libFuzzer target: a message base made of arbitrary bytes. The input is
// split into an index (.SID), a header file (.SHD), a data file (.SDT) and
// an allocation file (.SDA); every index record is then looked up, its
// header read and its text fetched, and an allocation is scanned for. None
// of it may read or write out of bounds, allocate absurdly or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_sections.h"
#include "mblib/mblib.h"

namespace {

std::string g_dir;

// Removes the scratch base when the fuzzer ends.
struct Cleanup {
    ~Cleanup() {
        if (g_dir.empty()) return;
        for (const char* ext : {".SID", ".SHD", ".SDT", ".SDA", ".SHA", ".SCH"})
            ::unlink((g_dir + "/FUZZ" + ext).c_str());
        ::rmdir(g_dir.c_str());
    }
} g_cleanup;

void put_file(const char* ext, const uint8_t* data, size_t size) {
    const std::string path = g_dir + "/FUZZ" + ext;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/mbfuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_dir = tmpl;
    }
    const char* exts[] = {".SID", ".SHD", ".SDT", ".SDA"};
    for (const char* ext : exts) {
        const size_t n = fuzz::take_len(data, size);
        put_file(ext, data, n);
        data += n;
        size -= n;
    }
    reset_mbvars();
    std::snprintf(mb_file, sizeof mb_file, "%s/FUZZ", g_dir.c_str());
    if (mb_open(0) != 0) return 0;

    for (uint32_t pos = 0; pos < 64; ++pos) {
        mb_message msg{};
        msg.index_pos = pos;
        if (mb_getmsgidx(msg) != 0) break;
        mb_message by_number{};
        by_number.header.number = msg.index.number ? msg.index.number : 1;
        mb_getmsgidx(by_number);
        if (mb_getmsghdr(msg) == 0) {
            std::string text;
            mb_getmsgtxt(msg, text);
            (void)mb_getmsghdrlen(msg);
        }
        mb_freemsgmem(msg);
    }
    index_rec last{};
    mb_getlastidx(last);
    if (mb_lockmbhdr(0) == 0) {
        base_status_rec st{};
        mb_getstatus(st);
        if (mb_open_da(0) == 0) {
            // The scan of a damaged allocation file (its result is not kept).
            mb_allocdat(600, 1);
            mb_close_da();
        }
    }
    mb_close();
    return 0;
}
