// The sysop's transmission report: its texts, subjects and keys.
#include <gtest/gtest.h>

#include <string>

#include "ckorval/doorstate.h"
#include "ckorval/forward.h"
#include "tests/ckorval/forward_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::printable;

TEST(TransmissionReport, TextAndSubjectForEachResult) {
    struct Case {
        int16_t error;
        const char* fixture;
        const char* subject;
    } cases[] = {
        {0, "report_success.txt", "Tranaction Success Report"},  // misspelt as the door has always posted it
        {1, "report_trouble_1.txt", "Transaction Trouble Report"},
        {2, "report_trouble_2.txt", "Transaction Trouble Report"},
        {5, "report_trouble_5.txt", "Transaction Trouble Report"},
        {255, "report_trouble_255.txt", "Transaction Trouble Report"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        fwdtest::Board b(false, 2);
        b.term.take();
        EXPECT_EQ(forward_to_sysop(c.error), 0);
        EXPECT_EQ(b.term.take(), "") << "no announcement and no screen clearing";
        const auto msgs = fwdtest::read_base(b.base);
        ASSERT_EQ(msgs.size(), 1u);
        const fwdtest::Read& m = msgs[0];
        EXPECT_EQ(printable(m.text), printable(fwdtest::fixture(c.fixture)));
        EXPECT_EQ(m.subj, c.subject);
        EXPECT_EQ(m.index.subject_key, name_key(c.subject));
        EXPECT_EQ(m.to, "The Sysop");
        EXPECT_EQ(m.index.to_key, crc16("the sysop"));
        EXPECT_EQ(m.from, "Pavlix Transaction Processor");
        EXPECT_EQ(m.index.from_key, 0);
        EXPECT_EQ(m.header.written.zone, 0x412C);
        EXPECT_EQ(m.header.imported.zone, 0x412C);
    }
}

// In the e-mail base the report is filed under the number the user list
// gives for the maintenance user's name.
TEST(TransmissionReport, MailBaseIndexedByUserNumber) {
    fwdtest::Board b(true, 0);
    b.board->write_file(
        b.board->data + "USER/NAME.DAT", fwdtest::name_list() + [] {
            std::string s = "The Sysop";  // a later namesake is not taken
            s.resize(25, '\x03');
            return s + "\r\n";
        }());
    maint_user = 1;
    EXPECT_EQ(forward_to_sysop(5), 0);
    const auto msgs = fwdtest::read_base(b.base);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].index.to_key, 1);
    EXPECT_EQ(msgs[0].index.from_key, 0);
    EXPECT_EQ(msgs[0].to, "The Sysop");
}

TEST(TransmissionReport, FailureReturnsOne) {
    fwdtest::Board b(true, 0);
    std::snprintf(message_base, sizeof message_base, "%s", "..\\DATA\\NOBASE");
    b.term.type(" ");
    EXPECT_EQ(forward_to_sysop(0), 1);
    EXPECT_NE(b.term.output.find("..\\DATA\\NOBASE doesn't exist\n"), std::string::npos) << printable(b.term.output);
}

}  // namespace
