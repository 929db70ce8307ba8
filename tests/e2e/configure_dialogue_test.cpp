// The sysop's configuration dialogue (/C) run by the real door in a
// pseudo-terminal, answered screen by screen.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "mblib/mbopen.h"
#include "mblib/mbupkeep.h"
#include "mblib/mbvars.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace {

namespace fs = std::filesystem;
using test::E2EBoard;
using test::PtySession;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The rows of the screen holding text.
std::vector<int> rows_with(const PtySession& s, const std::string& text) {
    std::vector<int> rows;
    for (int r = 1; r <= 24; ++r)
        if (s.row(r).find(text) != std::string::npos) rows.push_back(r);
    return rows;
}

using test::answer;

// The dialogue's prompts in order, each answered with Enter (keep the
// current value, or the default answer) unless a test says otherwise.
struct Step {
    const char* prompt;
    std::string keys;
};
enum StepIndex {
    kMerchant,
    kProduction,
    kConfirm1,
    kSub,
    kWa,
    kConfirm2,
    kPayTo,
    kConfirm3,
    kGuarantee,
    kVerify,
    kConfirm4,
    kMaintUser,
    kBase,
    kEmail,
    kZone,
    kCanadian
};
std::vector<Step> every_screen() {
    return {{"Assigned by QUV:", "\r"},       {"Is this a production account", "\r"},
            {"Is This Correct", "\r"},        {"Enter your SUB ID Code Here", "\r"},
            {"Enter your WA ID here", "\r"},  {"Is This Correct", "\r"},
            {"appear on checks", "\r"},       {"Is This Correct", "\r"},
            {"Check Guarantee Option", "\r"}, {"Check Verify for your", "\r"},
            {"Is This Correct", "\r"},        {"Maintenance USER Number: #", "\r"},
            {"NO EXTENTIONS", "\r"},          {"Is this the E-mail message Base.", "\r"},
            {"Enter Your Time Zone:", "\r"},  {"Are you a Canadian SYSOP.", "\r"}};
}
void run_steps(PtySession& s, const std::vector<Step>& steps, size_t count = 99) {
    for (size_t i = 0; i < steps.size() && i < count; ++i) answer(s, steps[i].prompt, steps[i].keys);
}

size_t count_files(const std::string& dir) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
    return n;
}

// Line 9 of a KORVAL.CFG.
std::string base_line(const std::string& cfg) {
    size_t p = 0;
    for (int i = 0; i < 8; ++i) p = cfg.find("\r\n", p) + 2;
    return cfg.substr(p, cfg.find("\r\n", p) - p);
}

TEST(ConfigureDialogue, EveryScreenAnsweredWritesTheFile) {
    E2EBoard board;
    // A sub-board whose files a Linux host spells in lower case.
    fs::create_directories(board.root + "/data/subs");
    const std::string base = board.root + "/data/subs/sales";
    std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_create(0, 0, 0, 0, 10), 0);
    mb_close();
    const size_t files = count_files(board.root + "/data/subs");

    std::vector<Step> steps = every_screen();
    steps[kMerchant].keys = "54321\r";
    steps[kProduction].keys = "Y";
    steps[kSub].keys = "S1\r";
    steps[kWa].keys = "W2\r";
    steps[kPayTo].keys = std::string(40, '\b') + "Maple Goods\r";
    // The option's current answer stays until erased.
    steps[kGuarantee].keys = "\bY\r";
    steps[kVerify].keys = "\bN\r";
    steps[kMaintUser].keys = "2\r";
    steps[kBase].keys = base + "\r";
    steps[kEmail].keys = "N";
    steps[kZone].keys = "pst\r";
    steps[kCanadian].keys = "Y";
    auto s = board.start({"/c"});
    run_steps(*s, steps);
    answer(*s, "Configuration has been saved.", " ");
    EXPECT_EQ(s->wait_exit(), 0);

    const std::string cfg = board.read("door/KORVAL.CFG");
    EXPECT_EQ(cfg, "54321\r\n0\r\nS1\r\nW2\r\nMaple Goods\r\nT\r\nF\r\n2\r\n" + upper(base) + "\r\nN\r\nPST\r\nY\r\n");
    // The path in capitals still opens that base on a case-sensitive disk,
    // and no other base is made beside it.
    std::snprintf(mb_file, sizeof mb_file, "%s", base_line(cfg).c_str());
    EXPECT_EQ(mb_open(10), 0);
    mb_close();
    EXPECT_EQ(count_files(board.root + "/data/subs"), files);
}

TEST(ConfigureDialogue, MaintenanceUserNameOnTheNumbersLine) {
    E2EBoard board;
    std::vector<Step> steps = every_screen();
    steps[kMaintUser].keys = "3\r";
    auto s = board.start({"/C"});
    run_steps(*s, steps, kMaintUser + 1);
    ASSERT_TRUE(s->wait_text("NO EXTENTIONS"));
    // The screen was cleared for the next question at once; the name was
    // shown on the number's line just before, as the raw bytes tell.
    const std::string& raw = s->raw();
    const size_t prompt = raw.rfind("Maintenance USER Number: #");
    const size_t name = raw.find(" Mary Smith\r", prompt);
    ASSERT_NE(name, std::string::npos);
    EXPECT_GT(raw.find('\n', prompt), name) << "no line end before the name";
}

TEST(ConfigureDialogue, NotCanadianLeavesTheOldFile) {
    E2EBoard board;
    const std::string old = board.read("door/KORVAL.CFG");
    ASSERT_FALSE(old.empty());
    std::vector<Step> steps = every_screen();
    steps[kMerchant].keys = "99999\r";
    steps[kCanadian].keys = "N";
    auto s = board.start({"/C"});
    run_steps(*s, steps);
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(board.read("door/KORVAL.CFG"), old);
    EXPECT_GT(s->find_row("Type 'KORVAL/C' to configure the USA version"), 0) << s->screen();
}

TEST(ConfigureDialogue, NoAtIsThisCorrectRepeatsTheScreenBelow) {
    E2EBoard board;
    auto s = board.start({"/C"});
    answer(*s, "Assigned by QUV:", "777\r");
    answer(*s, "Is this a production account", "\r");
    answer(*s, "Is This Correct", "N");
    ASSERT_TRUE(s->wait_for([&] { return rows_with(*s, "Assigned by QUV:").size() == 2; })) << s->screen();
    const std::vector<int> rows = rows_with(*s, "Assigned by QUV:");
    EXPECT_LT(rows[0], rows[1]);
    EXPECT_GT(s->find_row("Is This Correct (Y/n) ? No"), rows[0]);
    EXPECT_LT(s->find_row("Is This Correct (Y/n) ? No"), rows[1]);
    // The input starts from the value just entered.
    s->settle();
    EXPECT_NE(s->row(rows[1]).find("777"), std::string::npos) << s->screen();
}

// What a caller's session would refuse is refused at its question, with
// the rule said, and asked again: a merchant ID that is not letters or
// digits, a check option that is neither Y nor N, a maintenance user who
// is not in NAME.DAT, an empty message base path. A time zone the door
// does not know is named as such and kept only when the sysop confirms it;
// the zone question lists the zones it knows.
TEST(ConfigureDialogue, RefusesAtTheQuestionWhatASessionWouldRefuse) {
    E2EBoard board;
    std::string cfg = board.read("door/KORVAL.CFG");
    cfg.replace(cfg.find("\r\nF\r\n"), 5, "\r\n\r\n");  // no guarantee answer yet
    board.write("door/KORVAL.CFG", cfg);
    const std::string base = board.root + "/data/MAIL";
    auto s = board.start({"/C"});
    auto refused = [&](const std::string& said, const std::string& prompt, const std::string& keys) {
        ASSERT_TRUE(s->wait_text(said)) << said << "\n" << s->screen();
        answer(*s, prompt, keys);
    };
    answer(*s, "Assigned by QUV:", "12-4\r");
    refused("\"12-4\" is not 1 to 5 letters or digits", "Assigned by QUV:", "54321\r");
    answer(*s, "Is this a production account", "\r");
    answer(*s, "Is This Correct", "Y");
    answer(*s, "Enter your SUB ID Code Here", "\r");
    answer(*s, "Enter your WA ID here", "\r");
    answer(*s, "Is This Correct", "Y");
    answer(*s, "appear on checks", "\r");
    answer(*s, "Is This Correct", "Y");
    answer(*s, "Check Guarantee Option", "\r");
    refused("guarantee option \"\" is not T or F", "Check Guarantee Option", "N\r");
    answer(*s, "Check Verify for your", "\r");
    answer(*s, "Is This Correct", "Y");
    answer(*s, "Maintenance USER Number: #", "\b9\r");
    refused("The maintenance user 9 is not in ", "Maintenance USER Number: #", "\b2\r");
    EXPECT_NE(s->raw().find("/data/USER/NAME.DAT."), std::string::npos);
    answer(*s, "NO EXTENTIONS", "\x18\r");
    refused("message base path is empty", "NO EXTENTIONS", "\r");
    answer(*s, "Is this the E-mail message Base.", "Y");
    ASSERT_TRUE(s->wait_text("Enter Your Time Zone:")) << s->screen();
    s->settle(100);
    EXPECT_NE(s->screen().find("EST"), std::string::npos) << s->screen();
    EXPECT_NE(s->screen().find("WEL"), std::string::npos) << s->screen();
    s->type("\x18MAR\r");
    refused("MAR is not a time zone the door knows", "Keep MAR", "N");
    answer(*s, "Enter Your Time Zone:", "\x18XYZ\r");
    refused("XYZ is not a time zone the door knows", "Keep XYZ", "Y");
    answer(*s, "Are you a Canadian SYSOP.", "Y");
    answer(*s, "Configuration has been saved.", " ");
    EXPECT_EQ(s->wait_exit(), 0);
    EXPECT_EQ(board.read("door/KORVAL.CFG"),
              "54321\r\n1\r\n\r\n\r\nCKORVAL Sample Board Shop\r\nF\r\nT\r\n2\r\n" + base + "\r\nY\r\nXYZ\r\nY\r\n");
}

// A message base path longer than its 80-character field is never cut
// short: a session refuses it naming the line, and /C says so and does not
// offer the cut path.
TEST(ConfigureDialogue, OverlongBasePathIsRefusedNotCut) {
    E2EBoard board;
    std::string cfg = board.read("door/KORVAL.CFG");
    const std::string base = board.root + "/data/MAIL";
    const std::string overlong = board.root + "/" + std::string(81, 'x');
    cfg.replace(cfg.find(base), base.size(), overlong);
    board.write("door/KORVAL.CFG", cfg);
    {
        auto s = board.start();
        answer(*s, "not set up yet", " ");
        answer(*s, "Returning to", " ");
        EXPECT_EQ(s->wait_exit(), 1);
        EXPECT_NE(board.read("data/MSGS/0001.MSG").find("line 9: the message base path is longer than 80 characters"),
                  std::string::npos)
            << board.read("data/MSGS/0001.MSG");
    }
    auto s = board.start({"/C"});
    std::vector<Step> steps = every_screen();
    run_steps(*s, steps, kBase);
    ASSERT_TRUE(s->wait_text("NO EXTENTIONS")) << s->screen();
    ASSERT_TRUE(s->wait_text("longer than 80 characters")) << s->screen();
    s->settle(100);
    EXPECT_EQ(s->screen().find("xxxxxxxxxx"), std::string::npos) << s->screen();
    s->hangup();
    s->wait_exit();
}

// A stranger never configures the board: a caller's session with no
// KORVAL.CFG is turned away and the file stays unwritten.
TEST(ConfigureDialogue, MissingFileInACallersSessionNeverRunsTheDialogue) {
    E2EBoard board;
    fs::remove(board.door() + "/KORVAL.CFG");
    board.write("door/sequence.num", "3");
    auto s = board.start();
    answer(*s, "not set up yet", " ");
    answer(*s, "Returning to", " ");
    EXPECT_EQ(s->wait_exit(), 1);
    EXPECT_EQ(s->screen().find("Merchant ID"), std::string::npos);
    EXPECT_FALSE(board.exists("door/KORVAL.CFG"));
    EXPECT_TRUE(board.exists("door/ABORTED.1"));
    EXPECT_EQ(board.read("door/sequence.num"), "3") << "the session never began";
    EXPECT_NE(board.read("data/MSGS/0001.MSG").find("KORVAL.CFG is missing"), std::string::npos);
}

}  // namespace
