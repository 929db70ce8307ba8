// libFuzzer target: the consistency check on a base made of arbitrary bytes.
// The input is split into all five base files; the check must report, never
// read or write out of bounds, allocate absurdly or hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_sections.h"
#include "mblib/mbcheck.h"

namespace {

std::string g_dir;
const char* const kExts[] = {".SHD", ".SID", ".SDT", ".SDA", ".SHA"};

// Removes the scratch base when the fuzzer ends.
struct Cleanup {
    ~Cleanup() {
        if (g_dir.empty()) return;
        for (const char* ext : kExts) ::unlink((g_dir + "/FUZZ" + ext).c_str());
        ::rmdir(g_dir.c_str());
    }
} g_cleanup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) {
        char tmpl[] = "/tmp/mbcheckfuzz.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        g_dir = tmpl;
    }
    for (const char* ext : kExts) {
        const size_t n = fuzz::take_len(data, size);
        FILE* f = std::fopen((g_dir + "/FUZZ" + ext).c_str(), "wb");
        if (!f) std::abort();
        if (n) std::fwrite(data, 1, n, f);
        std::fclose(f);
        data += n;
        size -= n;
    }
    const auto lines = mb_check(g_dir + "/FUZZ");
    if (lines.size() > 201) std::abort();  // the report is bounded
    return 0;
}
