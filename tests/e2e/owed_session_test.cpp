// The real door with a base that is away while a caller pays: the caller's
// check is stored (exit code 0), both its messages are owed and the sysop
// is told; the transmission run posts them first thing, before it sends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/forward_e2e.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace fs = std::filesystem;

namespace {

using test::E2EBoard;

TEST(OwedSession, BaseAwayAtTheStoreThenTheRunPostsWhatIsOwed) {
    E2EBoard board;
    const std::string base = board.root + "/data/MAIL";
    std::vector<fs::path> moved;
    for (const auto& e : fs::directory_iterator(board.root + "/data"))
        if (e.path().stem() == "MAIL" || e.path().stem() == "mail") moved.push_back(e.path());
    ASSERT_FALSE(moved.empty());
    for (const fs::path& p : moved) fs::rename(p, p.string() + ".away");
    {
        auto s = board.start({}, 1);
        EXPECT_EQ(test::pay_by_checking(*s, "1234"), 0) << s->screen();
    }
    EXPECT_TRUE(board.exists("door/OWED.DAT"));
    const std::string told = board.read("door/KORVAL.LOG");
    EXPECT_NE(told.find("The purchase information of check 1 of"), std::string::npos) << told;
    EXPECT_NE(told.find("doesn't exist"), std::string::npos) << told;

    for (const fs::path& p : moved) fs::rename(p.string() + ".away", p);
    auto run = board.start({"/M"}, 2);
    EXPECT_EQ(run->wait_exit(60000), 0) << run->screen();
    const auto posted = fwde2e::read_all(base);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_NE(posted[0].text.find("Placed the following Order on"), std::string::npos);
    EXPECT_NE(posted[1].text.find("Thats you"), std::string::npos);
    EXPECT_EQ(posted[1].from, "Pavlix Receipt Generator");
    EXPECT_NE(posted[2].subj.find("Report"), std::string::npos);
    EXPECT_FALSE(board.exists("door/OWED.DAT"));
}

}  // namespace
