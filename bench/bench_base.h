// Message bases of any size for the benchmarks, laid out straight into
// their files in one pass (as many posts by the door would leave them), so
// that a base of 100,000 messages takes a fraction of a second to build
// instead of minutes of posting. Each base built is checked with mb_check
// before it is used.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mblib/mbcheck.h"
#include "mblib/mblib.h"

namespace bench {

constexpr uint32_t kBaseTime = 760'000'000;
inline const char* const kText = "Paid by check.\r\n";
inline const char* const kTo = "The Sysop";
inline const char* const kFrom = "Pat Buyer";
inline const char* const kSubject = "Purchase Information";

inline uint16_t key_of(const char* s) {
    std::string low = s;
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return crc16(low.c_str());
}

// A scratch directory removed when the program ends.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ckorval-bench.XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data())) std::abort();
        path = buf.data();
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline ScratchDir& scratch() {
    static ScratchDir dir;
    return dir;
}

// Writes a base of n messages at path (no extension), in direct mode when
// direct; aborts when the files cannot be written or do not check clean.
inline void build_base(const std::string& path, uint32_t n, bool direct) {
    auto open = [&](const char* ext) {
        FILE* f = std::fopen((path + ext).c_str(), "wb");
        if (!f) std::abort();
        std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
        return f;
    };
    FILE* shd = open(".SHD");
    FILE* sdt = open(".SDT");
    FILE* sid = open(".SID");
    FILE* sda = direct ? nullptr : open(".SDA");
    FILE* sha = direct ? nullptr : open(".SHA");

    uint8_t head[mb::kHeaderStart] = {};
    base_header_rec bh{};
    std::memcpy(bh.id, mb::kBaseId, 4);
    bh.version = mb::kVersion;
    bh.length = mb::kHeaderStart;
    base_status_rec st{};
    st.last_number = st.message_count = n;
    st.header_start = mb::kHeaderStart;
    st.base_flags = direct ? mb::kDirectMode : 0;
    mb::encode(bh, head);
    mb::encode(st, head + base_header_rec::kBytes);
    std::fwrite(head, 1, sizeof head, shd);

    const uint32_t text_len = static_cast<uint32_t>(std::strlen(kText));
    uint8_t data[mb::kBlockSize] = {};
    std::memcpy(data + 2, kText, text_len);
    const struct {
        uint16_t type;
        const char* text;
    } fields[] = {{mb::kRecipient, kTo}, {mb::kSender, kFrom}, {mb::kSubject, kSubject}};
    const uint16_t to_key = key_of(kTo), from_key = key_of(kFrom), subject_key = key_of(kSubject);

    for (uint32_t k = 1; k <= n; ++k) {
        uint8_t block[mb::kBlockSize] = {};
        msg_header_rec h{};
        std::memcpy(h.id, mb::kHeaderId, 4);
        h.version = mb::kVersion;
        h.written = h.imported = msg_stamp{kBaseTime + k, 0x412C};
        h.number = k;
        h.data_offset = (k - 1) * mb::kBlockSize;
        h.data_field_count = 1;
        size_t p = msg_header_rec::kBytes;
        mb::encode(data_field_rec{0, 0, text_len + 2}, block + p);
        p += data_field_rec::kBytes;
        for (const auto& f : fields) {
            const uint16_t len = static_cast<uint16_t>(std::strlen(f.text));
            mb::encode(header_field_rec{f.type, len}, block + p);
            std::memcpy(block + p + header_field_rec::kBytes, f.text, len);
            p += header_field_rec::kBytes + len;
        }
        h.length = static_cast<uint16_t>(p);
        mb::encode(h, block);
        std::fwrite(block, 1, sizeof block, shd);
        std::fwrite(data, 1, sizeof data, sdt);

        index_rec idx{to_key, from_key,       subject_key, 0, mb::kHeaderStart + (k - 1) * mb::kBlockSize,
                      k,      h.imported.time};
        uint8_t rec[index_rec::kBytes];
        mb::encode(idx, rec);
        std::fwrite(rec, 1, sizeof rec, sid);
        if (!direct) {
            const uint8_t one[2] = {1, 0};
            std::fwrite(one, 1, 2, sda);
            std::fputc(1, sha);
        }
    }
    for (FILE* f : {shd, sdt, sid, sda, sha})
        if (f && std::fclose(f) != 0) std::abort();
    const auto faults = mb_check(path);
    if (!faults.empty()) {
        std::fprintf(stderr, "benchmark base %s: %s\n", path.c_str(), faults.front().c_str());
        std::abort();
    }
}

// The base of n messages for a benchmark, built on first use.
inline std::string base_of(uint32_t n, bool direct) {
    const std::string path = scratch().path + "/" + (direct ? "DIRECT" : "REUSE") + std::to_string(n);
    struct stat s;
    if (::stat((path + ".SHD").c_str(), &s) != 0) build_base(path, n, direct);
    return path;
}

}  // namespace bench
