// DOS-style names on a case-sensitive file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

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

// A path that exists as spelled is taken as it is, in the same form as a
// look-up component by component gives: empty components dropped, a
// trailing slash kept.
TEST_F(DosPath, ExistingPathsComeBackInOneForm) {
    const struct {
        std::string given, expected;
    } cases[] = {
        {root + "//data//user/name.dat", root + "/data/user/name.dat"},
        {root + "\\data\\\\user\\name.dat", root + "/data/user/name.dat"},
        {root + "/data/user/", root + "/data/user/"},
        {root + "/data//USER/", root + "/data/user/"},                   // looked up: the same form
        {root + "/data/user/name.dat/", root + "/data/user/name.dat/"},  // a file is no folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::dos_path(c.given), c.expected) << c.given;
        EXPECT_EQ(plat::dos_new_path(c.given), c.expected) << c.given;
    }
}

TEST_F(DosPath, NewFilesKeepTheSpellingGiven) {
    EXPECT_EQ(plat::dos_path(root + "\\DATA\\USER\\NEW.DAT"), root + "/data/user/NEW.DAT");
    EXPECT_EQ(plat::dos_path(root + "\\NOPE\\USER\\X"), root + "/NOPE/USER/X");
}

// A folder found in another case than spelled serves the next names in it
// at once, until a folder spelled as asked appears (the one meant) or the
// folder found is gone (looked up again).
TEST_F(DosPath, AFolderFoundInAnotherCaseServesUntilTheSpellingChanges) {
    const std::string name = root + "\\DATA\\USER\\NAME.DAT";
    struct stat st;
    EXPECT_EQ(plat::dos_path(name), root + "/data/user/name.dat");
    EXPECT_EQ(plat::dos_path(root + "\\DATA\\USER\\NEW.DAT"), root + "/data/user/NEW.DAT");
    ASSERT_TRUE(plat::dos_stat(name, &st));
    EXPECT_EQ(st.st_size, 1);
    std::string known;
    ASSERT_TRUE(plat::dos_known_path(root + "/DATA/USER/MAIL.SHD", &known));
    EXPECT_EQ(known, root + "/data/user/MAIL.SHD");

    fs::create_directories(root + "/DATA/USER");
    std::ofstream(root + "/DATA/USER/NAME.DAT") << "yy";
    EXPECT_FALSE(plat::dos_known_path(root + "/DATA/USER/MAIL.SHD", &known));
    EXPECT_EQ(plat::dos_path(name), root + "/DATA/USER/NAME.DAT");
    ASSERT_TRUE(plat::dos_stat(name, &st));
    EXPECT_EQ(st.st_size, 2);

    fs::remove_all(root + "/DATA");
    EXPECT_EQ(plat::dos_path(name), root + "/data/user/name.dat");
    fs::rename(root + "/data", root + "/Data");
    EXPECT_EQ(plat::dos_path(name), root + "/Data/user/name.dat");
    EXPECT_EQ(plat::dos_new_path(root + "\\DATA\\USER\\NEW.DAT"), root + "/Data/user/new.dat");
    ASSERT_TRUE(plat::dos_stat(name, &st));
    EXPECT_FALSE(plat::dos_stat(root + "\\DATA\\USER\\NONE.DAT", &st));
}

// A file to be made in a folder of the host takes the case of the names
// already there; what exists is found in any case.
TEST(DosNewPath, NewFilesTakeTheirFoldersCase) {
    char tmpl[] = "/tmp/ckorval-newpath-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    auto make = [&](const std::string& rel) {
        fs::create_directories(fs::path(root + "/" + rel).parent_path());
        std::ofstream(root + "/" + rel) << "x";
    };
    // A lower-case host's data folder, a DOS board's, a mixed MSGS folder.
    for (const char* f : {"lower/mail.shd", "lower/mail.sdt", "lower/msgs/0001.msg", "upper/MAIL.SHD",
                          "mixed/MSGS/0001.MSG", "mixed/MSGS/n002.msg", "mixed/Mail.Shd", "mixed/Base.SHD"})
        make(f);
    fs::create_directories(root + "/empty");
    fs::create_directories(root + "/Subs");
    struct Case {
        const char* given;
        const char* made;
    } cases[] = {
        {"LOWER\\MAIL.SDA", "lower/mail.sda"},             // beside mail.shd
        {"LOWER\\MSGS\\0002.MSG", "lower/msgs/0002.msg"},  // a lower-case folder
        {"LOWER\\NEW.DAT", "lower/new.dat"},
        {"LOWER\\MAIL.SHD", "lower/mail.shd"},  // there already
        {"UPPER\\MAIL.SDA", "upper/MAIL.SDA"},
        {"upper\\mail.sha", "upper/MAIL.SHA"},             // beside MAIL.SHD
        {"MIXED\\MSGS\\N003.MSG", "mixed/MSGS/N003.MSG"},  // mixed: as given
        {"mixed\\msgs\\0001.msg", "mixed/MSGS/0001.MSG"},  // found in any case
        {"MIXED\\MAIL.SDA", "mixed/Mail.SDA"},             // the stem as spelled, the extension as given
        {"mixed\\base.sda", "mixed/Base.SDA"},             // an upper-case extension beside
        {"EMPTY\\NEW.DAT", "empty/new.dat"},               // an empty folder: by its own name
        {"SUBS\\NEW.DAT", "Subs/NEW.DAT"},
        {"NOPE\\MSGS\\X.MSG", "NOPE/MSGS/X.MSG"},  // no such folder
    };
    for (const Case& c : cases) {
        const std::string given = root + "\\" + c.given;
        EXPECT_EQ(plat::dos_new_path(given), root + "/" + c.made) << c.given;
    }
    // The door's own directory keeps the names as the program spells them.
    const fs::path old = fs::current_path();
    fs::current_path(root + "/lower");
    EXPECT_EQ(plat::dos_new_path("DAILY.DBF"), "DAILY.DBF");
    EXPECT_EQ(plat::dos_new_path("MAIL.SHD"), "mail.shd");
    EXPECT_EQ(plat::dos_new_path("..\\lower\\NEW.DAT"), "../lower/NEW.DAT");
    fs::current_path(old);
    fs::remove_all(root);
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
