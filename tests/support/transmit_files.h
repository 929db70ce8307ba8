// Test helpers for the transmission run: a day's file to send, the member
// names of an archive, and the text a caller reads on the screen.
#pragma once
#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test {

// A DAILY.DBF of count records for the merchant: the dBASE III header
// (version 3, dated 94-12-07, the record count, lengths 1025 and 435,
// terminator 0x0D), records that differ from each other and carry bytes a
// text-mode copy would mangle (0x00, 0x0D 0x0A, 0x1A, 0xC4), and the end mark.
inline std::string daily_dbf_bytes(int count, const std::string& merchant) {
    std::string h(1025, '\0');
    h[0] = 3;
    h[1] = 94;
    h[2] = 12;
    h[3] = 7;
    h[4] = static_cast<char>(count);
    h[8] = static_cast<char>(1025 & 0xff);
    h[9] = static_cast<char>(1025 >> 8);
    h[10] = static_cast<char>(435 & 0xff);
    h[11] = static_cast<char>(435 >> 8);
    h[1024] = 0x0d;
    std::string out = h;
    for (int i = 1; i <= count; ++i) {
        std::string r(435, ' ');
        r.replace(1, merchant.size() < 5 ? merchant.size() : 5, merchant.substr(0, 5));
        std::string id = std::to_string(i);
        r.replace(17, 5, std::string(5, '\0'));
        r.replace(17, id.size(), id);
        r.replace(22, 8, "94  1207");
        r.replace(71, 9, "Caller " + std::to_string(i % 10) + "\xc4");
        r.replace(397, 4, std::string("\0\r\n\x1a", 4));
        out += r;
    }
    out += '\x1a';
    return out;
}

// The names of an archive's members in their stored order (empty when it
// cannot be opened).
inline std::vector<std::string> zip_member_names(const std::string& path) {
    std::vector<std::string> names;
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!za) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) names.push_back(zip_get_name(za, i, 0));
    zip_discard(za);
    return names;
}

// The output with its ANSI control sequences (ESC [ ... final byte) taken
// out: the text as it reads, line ends included.
inline std::string visible(const std::string& out) {
    std::string s;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
            i += 2;
            while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7e)) ++i;
            continue;
        }
        s += out[i];
    }
    return s;
}

}  // namespace test
