// The transmission run's report, posted by the real door into the sample
// board's e-mail base.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/forward_e2e.h"
#include "tests/support/e2e_board.h"

namespace {

namespace fs = std::filesystem;

using fwde2e::read_all;

TEST(ForwardReport, TransmissionRunMailsTheSysop) {
    test::E2EBoard board;
    const std::string base = board.root + "/data/MAIL";  // empty in the sample board
    ASSERT_TRUE(fwde2e::lay_out_day(board.door()));
    auto s = board.start({"/M"});
    ASSERT_TRUE(s->wait_text("processed", 20000)) << s->screen();
    EXPECT_EQ(s->wait_exit(20000), 0) << s->screen();
    const bool sent = s->screen().find("have been processed and archived") != std::string::npos;
    EXPECT_EQ(s->screen().find("returned"), std::string::npos) << s->screen();

    const auto msgs = read_all(base);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].to, "The Sysop");
    EXPECT_EQ(msgs[0].index.to_key, 1);  // the e-mail base: the user's number
    EXPECT_EQ(msgs[0].from, "Pavlix Transaction Processor");
    EXPECT_EQ(msgs[0].index.from_key, 0);
    EXPECT_EQ(msgs[0].subj, sent ? "Tranaction Success Report" : "Transaction Trouble Report");
    EXPECT_EQ(msgs[0].text.rfind("\1h\1wThis message is being sent to you from Pavlix\r\n\r\n", 0), 0u);

    // The sysop's reader shows it.
    test::PtySession reader({test::bin_path("mbread"), base, "1"}, board.door());
    EXPECT_EQ(reader.wait_exit(), 0);
    EXPECT_GT(reader.find_row("From   : Pavlix Transaction Processor"), 0) << reader.screen();
    EXPECT_GT(reader.find_row("To     : The Sysop"), 0) << reader.screen();
    EXPECT_GT(reader.find_row("This message is being sent to you from Pavlix"), 0) << reader.screen();
}

// Without the base the sysop is told so at the node and the door waits for
// a key; no base is created.
TEST(ForwardReport, MissingBaseNamedAndAKeyAwaited) {
    test::E2EBoard board;
    const std::string base = board.root + "/data/MAIL";
    for (const char* ext : {".SHD", ".SDT", ".SID"}) fs::remove(base + ext);
    ASSERT_TRUE(fwde2e::lay_out_day(board.door()));
    auto s = board.start({"/M"});
    ASSERT_TRUE(s->wait_text("doesn't exist", 20000)) << s->screen();
    ASSERT_TRUE(s->wait_text("[Hit a key]")) << s->screen();
    EXPECT_GT(s->find_row(base + " doesn't exist"), 0) << s->screen();
    EXPECT_TRUE(s->running());
    s->type(" ");
    EXPECT_EQ(s->wait_exit(), 0) << s->screen();
    for (const char* ext : {".SHD", ".SDT", ".SID"}) EXPECT_FALSE(fs::exists(base + ext)) << ext;
}

}  // namespace
