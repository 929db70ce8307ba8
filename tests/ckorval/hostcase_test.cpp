// A host that spells its tree in lower case, the configuration naming the
// base in capitals, and a base the host re-created without allocation
// files: the door's posting and its notice to the sysop leave no name with
// capitals in the host's folders, and the base keeps one block map.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ckorval/forward.h"
#include "doorkit/nodemsg.h"
#include "tests/ckorval/forward_fixture.h"

namespace {

namespace fs = std::filesystem;

bool has_capital(const std::string& s) {
    for (char c : s)
        if (std::isupper(static_cast<unsigned char>(c))) return true;
    return false;
}

// Renames everything below dir (dir itself too) to lower case, deepest first.
void lower_tree(const fs::path& dir) {
    std::vector<fs::path> all;
    for (const auto& e : fs::recursive_directory_iterator(dir)) all.push_back(e.path());
    all.push_back(dir);
    std::sort(all.begin(), all.end(),
              [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
    for (const fs::path& p : all) {
        std::string name = p.filename().string();
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name != p.filename().string()) fs::rename(p, p.parent_path() / name);
    }
}

TEST(LowerCaseHost, PostingAndNoticesTakeTheHostsSpelling) {
    fwdtest::Board b;
    const fs::path data = fs::path(b.board->data).parent_path();
    fs::remove(b.file(".SDA"));
    fs::remove(b.file(".SHA"));
    lower_tree(data);

    EXPECT_EQ(forward_to_sub(), 0) << test::printable(b.term.output);
    ASSERT_TRUE(putsmsg(1, "notice\r\n"));

    std::vector<std::string> capitals;
    for (const auto& e : fs::recursive_directory_iterator(data))
        if (has_capital(fs::relative(e.path(), data).string())) capitals.push_back(e.path().string());
    EXPECT_TRUE(capitals.empty()) << capitals.front();
    EXPECT_TRUE(fs::exists(data / "mail.sda"));
    EXPECT_TRUE(fs::exists(data / "mail.sha"));
    EXPECT_TRUE(fs::exists(data / "msgs" / "0001.msg"));
    // Both messages read back, their texts in blocks the one map counts:
    // every block up to the end of the second text is marked once.
    const auto msgs = fwdtest::read_base(b.base);
    ASSERT_EQ(msgs.size(), 2u);
    const uint32_t end = msgs[1].header.data_offset + msgs[1].data_length;
    EXPECT_EQ(msgs[0].header.data_offset, 0u);
    std::ifstream sda(data / "mail.sda", std::ios::binary);
    const std::string map((std::istreambuf_iterator<char>(sda)), {});
    std::string marked;
    for (uint32_t k = 0; k < (end + 255) / 256; ++k) marked += std::string("\x01\x00", 2);
    EXPECT_EQ(test::printable(map), test::printable(marked));
}

}  // namespace
