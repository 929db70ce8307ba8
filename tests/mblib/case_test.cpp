// A base on a host that spells its tree in lower case: the allocation files
// the library creates beside mail.shd are mail.sda and mail.sha, so the host
// and the door keep one block map.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "mblib/mblib.h"
#include "tests/mblib/mb_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(HostCase, NewAllocationFilesTakeTheBasesCase) {
    mbtest::TempBase base;  // only for its directory and clean-up
    const std::string data = base.dir + "/data";
    fs::create_directories(data);
    for (const char* ext : {".shd", ".sdt", ".sid"}) std::ofstream(data + "/mail" + ext, std::ios::binary);
    // The sysop's configuration spells the base in capitals.
    std::snprintf(mb_file, sizeof mb_file, "%s/DATA/MAIL", base.dir.c_str());
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_create(0, 0, 0, 0, 10), 0);
    mb_close();
    ASSERT_EQ(mbtest::post({.text = "first"}), "");
    ASSERT_EQ(mbtest::post({.text = "second"}), "");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mail.sda", "mail.sdt", "mail.sha", "mail.shd", "mail.sid"}));
    // One block map: the two texts hold blocks 0 and 1.
    std::ifstream sda(data + "/mail.sda", std::ios::binary);
    std::string map((std::istreambuf_iterator<char>(sda)), {});
    EXPECT_EQ(mbtest::hex(map), mbtest::hex(mbtest::le16(1) + mbtest::le16(1)));
}

}  // namespace
