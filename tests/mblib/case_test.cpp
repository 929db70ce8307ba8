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

// The folder of a base spelled in another case is found once and then
// opened straight away, but only while the folder as spelled does not
// exist: once it does, it is the one meant.
TEST(HostCase, TheFolderAsSpelledWinsOnceItExists) {
    mbtest::TempBase base;
    auto files_in = [&](const char* folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(base.dir + "/" + folder, ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    auto messages_in = [&](const char* folder) {
        std::snprintf(mb_file, sizeof mb_file, "%s/%s/MAIL", base.dir.c_str(), folder);
        base_status_rec status{};
        if (mb_open(10) != 0) return -1;
        const int r = mb_getstatus(status);
        mb_close();
        return r == 0 ? static_cast<int>(status.message_count) : -1;
    };
    auto make_base = [&](const char* folder) {
        fs::create_directories(base.dir + "/" + folder);
        std::snprintf(mb_file, sizeof mb_file, "%s/%s/MAIL", base.dir.c_str(), folder);
        ASSERT_EQ(mb_open(10), 0);
        ASSERT_EQ(mb_create(0, 0, 0, 0, 10), 0);
        mb_close();
    };
    auto post_to_data = [&](const char* text) {
        std::snprintf(mb_file, sizeof mb_file, "%s/DATA/MAIL", base.dir.c_str());
        return mbtest::post({.text = text});
    };

    // Files named as spelled, in a folder that is not.
    make_base("DATA");
    fs::rename(base.dir + "/DATA", base.dir + "/data");
    ASSERT_EQ(post_to_data("one"), "");
    ASSERT_EQ(post_to_data("two"), "");
    EXPECT_EQ(messages_in("data"), 2);

    make_base("DATA");  // now the spelling given exists
    ASSERT_EQ(post_to_data("three"), "");
    EXPECT_EQ(messages_in("DATA"), 1);
    EXPECT_EQ(messages_in("data"), 2);

    // The folder found before renamed: found again in its new case.
    fs::remove_all(base.dir + "/DATA");
    fs::rename(base.dir + "/data", base.dir + "/Data");
    ASSERT_EQ(post_to_data("four"), "");
    EXPECT_EQ(messages_in("Data"), 3);
    EXPECT_EQ(files_in("Data"), (std::vector<std::string>{"MAIL.SDA", "MAIL.SDT", "MAIL.SHA", "MAIL.SHD", "MAIL.SID"}));
}

}  // namespace
