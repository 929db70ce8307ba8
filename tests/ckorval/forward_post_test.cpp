// The purchase information and the receipt posted into fixture bases and
// read back with the library.
#include <gtest/gtest.h>

#include <string>

#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/forward.h"
#include "ckorval/record.h"
#include "tests/ckorval/forward_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::printable;

// The data blocks of a message hold the prefix 0, the text, then zeros.
void expect_blocks(const fwdtest::Read& m, const std::string& text) {
    EXPECT_EQ(m.data_length, text.size() + 2);
    ASSERT_EQ(m.blocks.size(), 256 * ((text.size() + 2 + 255) / 256));
    EXPECT_EQ(m.blocks.substr(0, 2), std::string(2, '\0'));
    EXPECT_EQ(printable(m.blocks.substr(2, text.size())), printable(text));
    EXPECT_EQ(m.blocks.substr(2 + text.size()), std::string(m.blocks.size() - 2 - text.size(), '\0'));
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.header.data_offset % 256, 0u);
}

void expect_stamps(const fwdtest::Read& m, time_t posted) {
    EXPECT_EQ(m.header.written.zone, 0x412C);
    EXPECT_EQ(m.header.imported.zone, 0x412C);
    EXPECT_EQ(m.header.written.time, static_cast<uint32_t>(posted));
    EXPECT_EQ(m.header.imported.time, static_cast<uint32_t>(posted));
    EXPECT_EQ(m.index.time, m.header.imported.time);
}

// The e-mail base indexes by user number, a sub-board by name CRC; the
// receipt's sender is no user in either. Reuse and direct mode both.
TEST(ForwardToSub, BothMessagesReadBackWithTheirKeys) {
    struct Case {
        bool mail;
        uint16_t flags;
        uint16_t info_to, info_from, receipt_to;
    } cases[] = {
        {true, 0, 1, 57, 57},
        {true, 2, 1, 57, 57},
        {false, 0, crc16("the sysop"), crc16("pat buyer"), crc16("pat buyer")},
        {false, 2, crc16("the sysop"), crc16("pat buyer"), crc16("pat buyer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mail ? "e-mail" : "sub-board") + (c.flags ? " direct" : " reuse"));
        fwdtest::Board b(c.mail, c.flags);
        const time_t posted = b.term.wall();
        EXPECT_EQ(forward_to_sub(), 0);
        const std::string screen = printable(b.term.output);
        EXPECT_NE(screen.find("Forwarding your purchase information to The Sysop"), std::string::npos) << screen;
        EXPECT_NE(screen.find("Forwarding your receipt to your mailbox "), std::string::npos) << screen;
        EXPECT_EQ(screen.find("returned"), std::string::npos) << screen;

        const auto msgs = fwdtest::read_base(b.base);
        ASSERT_EQ(msgs.size(), 2u);
        const fwdtest::Read& info = msgs[0];
        EXPECT_EQ(info.to, "The Sysop");
        EXPECT_EQ(info.from, "Pat Buyer");
        EXPECT_EQ(info.subj, "Purchase Information");
        EXPECT_EQ(info.index.to_key, c.info_to);
        EXPECT_EQ(info.index.from_key, c.info_from);
        EXPECT_EQ(info.index.subject_key, 0x5577);
        EXPECT_EQ(info.index.number, 1u);
        expect_blocks(info, fwdtest::fixture("purchase_info.txt"));
        expect_stamps(info, posted);

        const fwdtest::Read& receipt = msgs[1];
        EXPECT_EQ(receipt.to, "Pat Buyer");
        EXPECT_EQ(receipt.from, "Pavlix Receipt Generator");
        EXPECT_EQ(receipt.subj, "Purchase Information");
        EXPECT_EQ(receipt.index.to_key, c.receipt_to);
        EXPECT_EQ(receipt.index.from_key, 0);
        EXPECT_EQ(receipt.index.subject_key, 0x5577);
        EXPECT_EQ(receipt.index.number, 2u);
        expect_blocks(receipt, fwdtest::fixture("receipt.txt"));
        expect_stamps(receipt, posted);
        EXPECT_GT(receipt.header.data_offset, info.header.data_offset);

        // Reuse mode tracks both texts' blocks with one reference each;
        // direct mode never opens (so never creates) an allocation file.
        if (c.flags) {
            EXPECT_FALSE(b.exists(".SDA"));
            EXPECT_FALSE(b.exists(".SHA"));
        } else {
            const size_t blocks = (info.data_length + 255) / 256 + (receipt.data_length + 255) / 256;
            std::string sda;
            for (size_t i = 0; i < blocks; ++i) sda += std::string("\1\0", 2);
            EXPECT_EQ(b.bytes(".SDA"), sda);
            EXPECT_EQ(b.bytes(".SHA"), std::string("\1\1", 2));
        }
        EXPECT_TRUE(fwdtest::header_lock_free(b.base));
    }
}

// With a production account both messages name the account "EFT -
// Production Account", and the record's type becomes "E".
TEST(ForwardToSub, ProductionAccountInBothMessages) {
    fwdtest::Board b(true, 2);
    is_prod = 0;
    EXPECT_EQ(forward_to_sub(), 0);
    EXPECT_EQ(cur().type_acct[0], 'E');
    const auto msgs = fwdtest::read_base(b.base);
    ASSERT_EQ(msgs.size(), 2u);
    for (const auto& m : msgs)
        EXPECT_NE(m.text.find("Account Type: \1wEFT - Production Account\r\n"), std::string::npos) << printable(m.text);
}

// A text of 1,000 bytes is 1,002 bytes of data in 4 blocks, 22 zero bytes
// after the text; the next message starts on the next block boundary.
TEST(PostMessage, DataLengthBlocksAndPadding) {
    for (uint16_t flags : {uint16_t{0}, uint16_t{2}}) {
        fwdtest::Board b(false, flags);
        std::snprintf(mb_file, sizeof mb_file, "%s", message_base_path().c_str());
        std::snprintf(time_zone, sizeof time_zone, "LON");  // zone code 0x1000
        msg_text text;
        text.clear();
        text.repeat('a', 1000);
        const post_fields f{"To", name_key("To"), "From", 0, "Subj", name_key("Subj")};
        ASSERT_TRUE(post_message(text, f));
        ASSERT_TRUE(post_message(text, f));
        const auto msgs = fwdtest::read_base(b.base);
        ASSERT_EQ(msgs.size(), 2u);
        EXPECT_EQ(msgs[0].data_length, 1002u);
        EXPECT_EQ(msgs[0].blocks.size(), 1024u);
        EXPECT_EQ(msgs[0].blocks.substr(1002), std::string(22, '\0'));
        EXPECT_EQ(msgs[1].header.data_offset, msgs[0].header.data_offset + 1024);
        EXPECT_EQ(msgs[1].header.written.zone, 0x1000);
        EXPECT_EQ(b.bytes(".SDT").size(), 2048u);
    }
}

}  // namespace
