// DOS-style names on a case-sensitive file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/dospath.h"

namespace {

namespace fs = std::filesystem;

class DosPath : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ckorval-path-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        fs::create_directories(root + "/data/user");
        fs::create_directories(root + "/Data2/MSGS");
        std::ofstream(root + "/data/user/name.dat") << "x";
        std::ofstream(root + "/Data2/MSGS/0001.msg") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
    std::string root;
};

TEST_F(DosPath, ResolvesEachComponentWithoutRegardToCase) {
    EXPECT_EQ(plat::dos_path(root + "\\DATA\\USER\\NAME.DAT"), root + "/data/user/name.dat");
    EXPECT_EQ(plat::dos_path(root + "/data2/msgs/0001.MSG"), root + "/Data2/MSGS/0001.msg");
    EXPECT_EQ(plat::dos_path(root + "/data/user/name.dat"), root + "/data/user/name.dat");
}

TEST_F(DosPath, NewFilesKeepTheSpellingGiven) {
    EXPECT_EQ(plat::dos_path(root + "\\DATA\\USER\\NEW.DAT"), root + "/data/user/NEW.DAT");
    EXPECT_EQ(plat::dos_path(root + "\\NOPE\\USER\\X"), root + "/NOPE/USER/X");
}

TEST_F(DosPath, RelativeNamesAndDots) {
    fs::path old = fs::current_path();
    fs::current_path(root + "/data");
    EXPECT_EQ(plat::dos_path("USER\\NAME.DAT"), "user/name.dat");
    EXPECT_EQ(plat::dos_path("..\\DATA2\\msgs\\0001.MSG"), "../Data2/MSGS/0001.msg");
    fs::current_path(old);
}

TEST(DosMatch, Patterns) {
    EXPECT_TRUE(plat::dos_match("*.DBF", "daily.dbf"));
    EXPECT_TRUE(plat::dos_match("ABORTED.?", "aborted.1"));
    EXPECT_FALSE(plat::dos_match("ABORTED.?", "aborted.12"));
    EXPECT_TRUE(plat::dos_match("*", ""));
    EXPECT_FALSE(plat::dos_match("a*b", "acd"));
}

}  // namespace
