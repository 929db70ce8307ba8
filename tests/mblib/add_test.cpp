// Building messages and adding them: fields, numbering, padding, failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/sysio.h"

#include "tests/mblib/mb_fixture.h"

namespace {

using mbtest::le16;
using mbtest::le32;

TEST(Build, FieldsAndLengths) {
    mb_message msg{};
    char name[] = "Jo Cash";
    ASSERT_EQ(mb_hfield(msg, mb::kSender, 7, name), 0);
    std::memset(name, 'X', sizeof name - 1);         // the message keeps its own copy
    ASSERT_EQ(mb_hfield(msg, 0x99, 0, nullptr), 0);  // an empty field: its head only
    ASSERT_EQ(mb_dfield(msg, 0, 300), 0);
    ASSERT_EQ(mb_dfield(msg, 0, 10), 0);
    EXPECT_EQ(msg.header_field_count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(msg.header_field_data[0]), 7), "Jo Cash");
    EXPECT_EQ(msg.header_field_data[1], nullptr);
    EXPECT_EQ(msg.header_fields[1].length, 0);
    EXPECT_EQ(msg.header.data_field_count, 2);
    EXPECT_EQ(msg.data_fields[0].offset, 0u);
    EXPECT_EQ(msg.data_fields[1].offset, 300u);
    EXPECT_EQ(mb_getmsgdatlen(msg), 310u);
    EXPECT_EQ(mb_getmsghdrlen(msg), 70 + 20 + (4 + 7) + 4);
    mb_freemsgmem(msg);
    EXPECT_EQ(msg.header_fields, nullptr);
    mb_freemsgmem(msg);  // a second release finds nothing to free
}

// Opens a fresh base and returns a message ready for mb_addmsghdr.
struct Adding : ::testing::Test {
    mbtest::TempBase base;
    mb_message msg{};
    base_status_rec status{};
    void SetUp() override {
        base.create();
        ASSERT_EQ(mb_open(10), 0);
        std::memcpy(msg.header.id, mb::kHeaderId, 4);
        msg.header.version = mb::kVersion;
        msg.header.imported = {123456, 0x1000};
        msg.header.attributes = 0;
        ASSERT_EQ(mb_hfield(msg, mb::kRecipient, 5, "Sysop"), 0);
        ASSERT_EQ(mb_hfield(msg, mb::kSender, 2, "Jo"), 0);
        ASSERT_EQ(mb_hfield(msg, mb::kSubject, 4, "Test"), 0);
        ASSERT_EQ(mb_dfield(msg, 0, 7), 0);
    }
    void TearDown() override { mb_freemsgmem(msg); }
    void set_status(uint32_t last, uint32_t count) {
        ASSERT_EQ(mb_lockmbhdr(1), 0);
        base_status_rec st{};
        ASSERT_EQ(mb_getstatus(st), 0);
        st.last_number = last;
        st.message_count = count;
        ASSERT_EQ(mb_putstatus(st), 0);
        ASSERT_EQ(mb_unlockmbhdr(), 0);
    }
};

TEST_F(Adding, NumberAndIndexPositionComeFromTheStatus) {
    set_status(17, 5);
    ASSERT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 10), 0);
    EXPECT_EQ(msg.header.number, 18u);
    EXPECT_EQ(msg.index.number, 18u);
    EXPECT_EQ(msg.index_pos, 5u);
    EXPECT_EQ(msg.index.time, 123456u);
    EXPECT_EQ(status.last_number, 18u);
    EXPECT_EQ(status.message_count, 6u);
    EXPECT_EQ(base.bytes(".SHD").substr(8, 8), le32(18) + le32(6));
    const std::string sid = base.bytes(".SID");
    ASSERT_EQ(sid.size(), 6u * 20);
    EXPECT_EQ(sid.substr(100, 20).substr(8, 8), le32(32) + le32(18));
    // The header lock is not left held.
    EXPECT_EQ(mb_lockmbhdr(0), 0);
}

TEST_F(Adding, PaddingFillsTheLastBlock) {
    // 70 + 10 + (4+5) + (4+2) + (4+4) = 103; a fourth field makes 256 exactly.
    std::string filler(256 - 103 - 4, 'f');
    ASSERT_EQ(mb_hfield(msg, 0x99, static_cast<uint16_t>(filler.size()), filler.data()), 0);
    ASSERT_EQ(mb_getmsghdrlen(msg), 256);
    ASSERT_EQ(mb_addmsghdr(msg, status, mb::kModeDirect, 10), 0);
    mb_freemsgmem(msg);
    msg = mb_message{};
    std::memcpy(msg.header.id, mb::kHeaderId, 4);
    msg.header.version = mb::kVersion;
    ASSERT_EQ(mb_hfield(msg, 0x99, 10, "0123456789"), 0);  // 70 + 14 = 84
    ASSERT_EQ(mb_addmsghdr(msg, status, mb::kModeDirect, 10), 0);
    EXPECT_EQ(msg.index.header_pos, 32u + 256);
    const std::string shd = base.bytes(".SHD");
    ASSERT_EQ(shd.size(), 32u + 512);
    EXPECT_EQ(shd.substr(32 + 256 - 4, 4), "ffff");  // no padding after 256 bytes
    EXPECT_EQ(shd.substr(288 + 84), std::string(256 - 84, '\0'));
}

TEST_F(Adding, HeaderLongerThan16BitsIsRefused) {
    std::string big(0xFFF0, 'b');
    ASSERT_EQ(mb_hfield(msg, 0x99, static_cast<uint16_t>(big.size()), big.data()), 0);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 10), -1);
    EXPECT_EQ(base.bytes(".SHD").size(), 32u);
    EXPECT_EQ(base.bytes(".SHD").substr(8, 8), le32(0) + le32(0));
    EXPECT_EQ(mb_lockmbhdr(0), 0);
}

TEST_F(Adding, AllocationFileHeldByAnotherOpener) {
    ASSERT_EQ(mb_open_ha(0), 0);
    FILE* held = sha_fp;
    sha_fp = nullptr;
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 0), -2);
    std::fclose(held);
    EXPECT_EQ(base.bytes(".SHD").size(), 32u);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeAppend, 0), 0);
    EXPECT_EQ(base.bytes(".SHA"), "\x01");
}

TEST_F(Adding, DamagedStatusIsRefused) {
    base_status_rec st{};
    ASSERT_EQ(mb_getstatus(st), 0);
    st.header_start = 8;  // headers would overwrite the status record
    ASSERT_EQ(mb_putstatus(st), 0);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeDirect, 0), 2);
    st.header_start = 0x40000000;  // header area beyond the end of the file
    ASSERT_EQ(mb_putstatus(st), 0);
    for (int mode : {mb::kModeReuse, mb::kModeDirect}) EXPECT_EQ(mb_addmsghdr(msg, status, mode, 0), 2) << mode;
    EXPECT_EQ(base.bytes(".SHD").size(), 32u);
    EXPECT_EQ(base.bytes(".SID"), "");
    st.header_start = 32;
    st.message_count = 0x40000000;  // index position far beyond .SID
    ASSERT_EQ(mb_putstatus(st), 0);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeDirect, 0), 2);
    EXPECT_EQ(base.bytes(".SID"), "");
    ASSERT_EQ(ftruncate(fileno(shd_fp), 20), 0);  // status cut short
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeDirect, 0), 2);
    EXPECT_EQ(mb_lockmbhdr(0), 0);
}

// A status a few index records ahead of .SID (index writes that failed) is
// a real state: adding goes on at the counted position.
TEST_F(Adding, StatusAFewRecordsAheadOfTheIndexIsAccepted) {
    base_status_rec st{};
    ASSERT_EQ(mb_getstatus(st), 0);
    st.message_count = 2;
    ASSERT_EQ(mb_putstatus(st), 0);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeDirect, 0), 0);
    EXPECT_EQ(msg.index_pos, 2u);
}

// A failed index write leaves the base as it was: status, header blocks and index.
TEST_F(Adding, FailedIndexWriteIsUndone) {
    ASSERT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 10), 0);
    const std::string shd_before = base.bytes(".SHD");
    FILE* sid = sid_fp;
    sid_fp = std::fopen(base.path(".SID").c_str(), "rb");  // a stream that cannot write
    ASSERT_NE(sid_fp, nullptr);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 10), 1);
    std::fclose(sid_fp);
    sid_fp = sid;
    EXPECT_EQ(status.last_number, 1u);
    const std::string shd = base.bytes(".SHD");
    EXPECT_EQ(shd.substr(0, 32), shd_before.substr(0, 32));
    EXPECT_EQ(base.bytes(".SHA"), std::string("\x01\x00", 2));
    EXPECT_EQ(base.bytes(".SID").size(), 20u);
    // The next message takes the number, the block and the index position.
    ASSERT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 10), 0);
    EXPECT_EQ(msg.header.number, 2u);
    EXPECT_EQ(msg.index_pos, 1u);
    EXPECT_EQ(msg.index.header_pos, 32u + 256);
}

// A header write that stops short (a full disk) gives the code of the
// piece it stopped in, and the base stays as it was: the status never
// counted the message, its header block is free again, no index record.
size_t g_budget;
int g_header_fd;
ssize_t short_header_write(int fd, const void* buf, size_t len, off_t pos) {
    if (fd != g_header_fd || pos < 32) return ::pwrite(fd, buf, len, pos);  // the status passes
    if (g_budget == 0) {
        errno = ENOSPC;
        return -1;
    }
    const size_t n = len < g_budget ? len : g_budget;
    g_budget -= n;
    return ::pwrite(fd, buf, n, pos);
}

TEST_F(Adding, ShortHeaderWriteGivesThePieceItStoppedIn) {
    // 70 fixed, data field to 80, then heads and bytes of "Sysop", "Jo",
    // "Test" (80-84-89, 89-93-95, 95-99-103), padding to 256.
    const std::pair<size_t, int> cases[] = {{0, -2},  {69, -2}, {70, -3}, {79, -3}, {80, -4},  {83, -4},  {84, -5},
                                            {88, -5}, {89, -4}, {95, -4}, {99, -5}, {102, -5}, {103, -6}, {255, -6}};
    const std::string shd_before = base.bytes(".SHD");
    for (auto [budget, code] : cases) {
        g_budget = budget;
        g_header_fd = fileno(shd_fp);
        plat::sys().pwrite = short_header_write;
        EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 0), code) << budget;
        plat::reset_sys();
        EXPECT_EQ(base.bytes(".SHD").substr(0, 32), shd_before.substr(0, 32)) << budget;
        EXPECT_EQ(status.message_count, 0u) << budget;
        EXPECT_EQ(base.bytes(".SHA"), std::string(1, '\0')) << budget;
        EXPECT_EQ(base.bytes(".SID"), "") << budget;
    }
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 0), 0);
    EXPECT_EQ(msg.header.number, 1u);
    EXPECT_EQ(msg.index.header_pos, 32u);
}

TEST_F(Adding, LockHeldElsewhereGivesOne) {
    ASSERT_EQ(mb_stack(1), 0);  // a second opener in this process holds the lock
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_lockmbhdr(0), 0);
    ASSERT_EQ(mb_stack(2), 0);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 0), 1);
    ASSERT_EQ(mb_stack(2), 0);
    mb_close();
    ASSERT_EQ(mb_stack(0), 0);
    EXPECT_EQ(mb_addmsghdr(msg, status, mb::kModeReuse, 0), 0);
}

}  // namespace
