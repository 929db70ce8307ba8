// Code page 437 as UTF-8, checked against a table made by another codec
// (tests/fixtures/cp437_utf8.txt, from python3's cp437), so that a wrong
// entry of our own table cannot pass by being compared with itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/cp437.h"

namespace {

std::string hex(const char* s) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", *p);
        out += b;
    }
    return out;
}

TEST(Cp437, EveryHighByteMatchesAnIndependentCodec) {
    std::ifstream in(std::string(CKORVAL_SOURCE_DIR) + "/tests/fixtures/cp437_utf8.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::map<int, std::string> golden;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string byte, utf8;
        fields >> byte >> utf8;
        golden[std::stoi(byte, nullptr, 16)] = utf8;
    }
    ASSERT_EQ(golden.size(), 128u);
    for (const auto& [b, utf8] : golden)
        EXPECT_EQ(hex(plat::cp437_to_utf8(static_cast<unsigned char>(b))), utf8) << "byte " << std::hex << b;
}

}  // namespace
