// QUVSEND.LOG's records of each day, read back from what earlier runs (and
// hands, and damage) left in the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ckorval/sendlog.h"
#include "tests/support/temp_board.h"

namespace {

const std::string kDay = "0123456789abcdef0123456789abcdef";
const std::string kOther = "fedcba9876543210fedcba9876543210";

std::string line(const char* tag, const std::string& digest) {
    // The blank and CRLF close each line made here; the last case below ends with a bare LF
    // instead.
    return send_log_text(tag, "C7412345.ZIP " + digest) + " \r\n";
}

TEST(SendLog, TheLastRecordOfADayCounts) {
    struct Case {
        const char* what;
        // The torn case keeps 50 characters, while the bracket at index 27, 13 for name and blank
        // and 32 digits need at least 73, so the digest is cut short. The 600 dashes have no line
        // end, so the Sent record after them is part of the same overlong line.
        std::string log;
        DayRecord day;
    } cases[] = {
        {"no line of it", line("Sending", kOther) + line("Sent", kOther), DayRecord::None},
        {"being sent", line("Sending", kDay), DayRecord::Sending},
        {"sent", line("Sending", kDay) + line("Sent", kDay), DayRecord::Sent},
        {"failed, so it may go again", line("Sending", kDay) + line("Send Failed", kDay), DayRecord::None},
        {"sent again after /RESEND, no outcome", line("Sent", kDay) + line("Sending", kDay), DayRecord::Sending},
        {"other tags do not count", line("Sending", kDay) + line("Outcome Unknown", kDay) + line("Not Sent", kDay),
         DayRecord::Sending},
        {"a torn last line", line("Sending", kDay) + line("Sent", kDay).substr(0, 50), DayRecord::Sending},
        {"an overlong line", line("Sending", kDay) + std::string(600, '-') + line("Sent", kDay), DayRecord::Sending},
        {"LF alone, no blank", send_log_text("Sent", "X " + kDay) + "\n", DayRecord::Sent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempBoard board;
        board.write_file("QUVSEND.LOG", c.log);
        std::vector<DayRecord> got;
        ASSERT_TRUE(recorded_days({kOther, kDay}, &got));
        // Answers keep the order of the digests asked for: index 1 is kDay's, and kOther's Sent in
        // the first case must not show there.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[1], c.day);
    }
}

TEST(SendLog, NoLogKnowsNothingSentAndAnUnreadableOneIsNoAnswer) {
    test::TempBoard board;
    std::vector<DayRecord> got;
    EXPECT_TRUE(recorded_days({kDay}, &got));
    EXPECT_EQ(got, std::vector<DayRecord>{DayRecord::None});
    // A directory of that name exists but cannot be read as a file; false keeps this apart from a
    // day known to be unsent.
    std::filesystem::create_directory(board.door + "/QUVSEND.LOG");
    EXPECT_FALSE(recorded_days({kDay}, &got));
}

TEST(SendLog, TagsPadToTheBracketInColumn28) {
    for (const char* tag :
         {"Sending", "Sent", "Send Failed", "Not Sent", "Already Sent", "Outcome Unknown", "Not Deleted"})
        EXPECT_EQ(send_log_text(tag, "x").find('['), 27u) << tag;
}

}  // namespace
