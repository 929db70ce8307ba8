// /C and the message base path it is given: a path with no base behind it
// is said at once and a base offered; an existing base changes nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "ckorval/configure.h"
#include "ckorval/configure_base.h"
#include "ckorval/doorstate.h"
#include "mblib/mbopen.h"
#include "mblib/mbvars.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace {

namespace fs = std::filesystem;
using test::FakeTerminal;

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Every screen answered; the base path typed, then the answer to the offer
// (none when no offer is expected).
std::string keys(const std::string& base, const std::string& create) {
    // The answer to the offer follows the path directly. It must be empty when the base exists,
    // because no question is asked then and a spare key would answer the next one. The Enter after
    // it confirms the e-mail base.
    return "12345\r"
           "N"
           "\r"
           "\r\r\r"
           "Shop\r"
           "\r"
           "Y\r"
           "N\r"
           "\r"
           "1\r" +
           base + "\r" + create +
           "\r"
           "est\r"
           "\r";
}

std::string cfg_for(const std::string& base) {
    return "12345\r\n1\r\n\r\n\r\nShop\r\nT\r\nF\r\n1\r\n" + upper(base) + "\r\nY\r\nEST\r\nY\r\n";
}

struct Dialogue {
    test::TempBoard board;
    FakeTerminal term;
    Dialogue() { board.init_kit(); }
    // Gives the exit code of the dialogue, or -1 when it returns normally.
    int run(const std::string& k) {
        term.type(k);
        return test::run_to_exit([] { write_configure(); });
    }
};

// Opens the base named in mb_file, a global that this overwrites. The status is asked for only
// after a successful open, and a count of 0 shows that the base is a new one.
bool base_opens(const std::string& path) {
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    const int r = mb_open(1);
    base_status_rec st{};
    const bool ok = r == 0 && mb_getstatus(st) == 0 && st.message_count == 0;
    mb_close();
    return ok;
}

TEST(ConfigureBase, YesCreatesABaseInTheCaseOfTheFoldersNames) {
    struct Case {
        const char* folder;
        const char* neighbour;  // a file already in the folder
        bool lower;             // the base's files spelled in lower case
    };
    // The neighbour and its folder are always spelled alike, and the base's files are expected to
    // follow them. With no neighbour the folder is empty and lower case is expected.
    const Case cases[] = {
        {"bases/mail", "readme.txt", true},
        {"BASES/MAIL", "README.TXT", false},
        {"bases/empty", nullptr, true},
    };
    for (const Case& c : cases) {
        Dialogue d;
        const std::string folder = d.board.root + "/" + c.folder;
        fs::create_directories(folder);
        if (c.neighbour) std::ofstream(folder + "/" + c.neighbour) << "x";
        // The base carries the name "mail" inside the folder, so the files to expect are mail.shd
        // and its companions, or MAIL.SHD in the second case.
        const std::string typed = folder + "/mail";
        ASSERT_EQ(d.run(keys(typed, "Y")), -1) << test::printable(d.term.output);
        EXPECT_NE(d.term.output.find("There is no message base at " + upper(typed)), std::string::npos);
        EXPECT_NE(d.term.output.find("Message base created."), std::string::npos);
        EXPECT_EQ(d.board.read_file("KORVAL.CFG"), cfg_for(typed)) << "the path stays as typed";
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(folder)) {
            const std::string name = e.path().filename().string();
            // The neighbour was there before and must not be counted among the five.
            if (c.neighbour && name == c.neighbour) continue;
            EXPECT_EQ(name, c.lower ? lower(name) : upper(name)) << c.folder;
            ++files;
        }
        EXPECT_EQ(files, 5u) << c.folder << ": .shd .sdt .sid .sda .sha";
        // Opened by the path in capitals, as it stands in KORVAL.CFG. For the lower-case folders
        // this works only if the lookup ignores case.
        EXPECT_TRUE(base_opens(upper(typed))) << c.folder;
    }
}

TEST(ConfigureBase, NoOrAFolderThatIsNotThereMakesNothing) {
    {
        Dialogue d;
        const std::string folder = d.board.root + "/bases";
        fs::create_directories(folder);
        ASSERT_EQ(d.run(keys(folder + "/mail", "N")), -1);
        // No file may be left behind by a refused offer, not even an empty one.
        EXPECT_TRUE(fs::is_empty(folder));
        EXPECT_EQ(d.board.read_file("KORVAL.CFG"), cfg_for(folder + "/mail"));
    }
    {
        Dialogue d;
        // The folder is never made. Yes then brings a message instead of a base, yet the dialogue
        // goes on to its end and saves the path.
        const std::string typed = d.board.root + "/nowhere/mail";
        ASSERT_EQ(d.run(keys(typed, "Y")), -1);
        EXPECT_NE(d.term.output.find("The message base cannot be created: there is no folder"), std::string::npos)
            << test::printable(d.term.output);
        EXPECT_EQ(d.board.read_file("KORVAL.CFG"), cfg_for(typed));
    }
}

TEST(ConfigureBase, AnExistingBaseChangesNothing) {
    Dialogue d;
    const std::string folder = d.board.root + "/bases";
    fs::create_directories(folder);
    // An empty string means success; any other text tells why the base was not made.
    ASSERT_EQ(create_message_base((folder + "/mail").c_str()), "");
    // A newly made base would have an empty text file, so these bytes reveal a base that was
    // created over the old one.
    std::ofstream(folder + "/mail.sdt", std::ios::app) << "text of a message";
    // No answer to an offer is typed. If one were made, the keys would run out of step and the
    // file compared below would differ.
    ASSERT_EQ(d.run(keys(folder + "/mail", "")), -1) << test::printable(d.term.output);
    EXPECT_EQ(d.term.output.find("message base at"), std::string::npos);
    EXPECT_EQ(d.term.output.find("Create a new"), std::string::npos);
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"), cfg_for(folder + "/mail"));
    EXPECT_EQ(d.board.read_file(folder + "/mail.sdt"), "text of a message") << "the base is not touched";
}

}  // namespace
