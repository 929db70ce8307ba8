// What the base is owed: a posting that fails keeps the whole messages in
// OWED.DAT and tells the sysop; the next run posts them once, as they would
// have been posted; a damaged OWED.DAT is told and set aside, never posted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ckorval/doorstate.h"
#include "ckorval/forward.h"
#include "ckorval/owed.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "platform/share.h"
#include "platform/sysio.h"
#include "tests/ckorval/dbf_fixture.h"
#include "tests/ckorval/forward_fixture.h"
#include "tests/platform/other_process.h"

namespace fs = std::filesystem;

namespace {

ssize_t disk_full(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

// The sysop's two places: the maintenance user's message file and the log.
std::string told(const fwdtest::Board&) { return dbftest::slurp(smsg_path(1)) + "|" + dbftest::slurp("KORVAL.LOG"); }

std::string shown(const fwdtest::Read& m) {
    return m.to + "|" + m.from + "|" + m.subj + "|" + std::to_string(m.header.written.time) + "|" + m.text;
}

TEST(Owed, EachPostingFailureKeepsBothMessagesAndTheNextRunPostsThemOnce) {
    // The two messages as a working base receives them.
    std::vector<std::string> expected;
    {
        fwdtest::Board ref;
        ASSERT_EQ(forward_to_sub(), 0);
        for (const fwdtest::Read& m : fwdtest::read_base(ref.base)) expected.push_back(shown(m));
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_FALSE(dbftest::exists("OWED.DAT"));
    }
    struct Case {
        const char* name;
        uint16_t flags;
        const char* cause;  // named to the sysop
        // Breaks the base; returns what mends it again.
        std::function<std::function<void()>(fwdtest::Board&)> fault;
    };
    const Case cases[] = {
        {"base moved away", 0, "doesn't exist",
         [](fwdtest::Board& b) {
             for (const char* ext : {".SHD", ".SDT", ".SID"}) fs::rename(b.file(ext), b.file(ext) + ".away");
             return std::function<void()>([&b] {
                 for (const char* ext : {".SHD", ".SDT", ".SID"}) fs::rename(b.file(ext) + ".away", b.file(ext));
             });
         }},
        {"header lock held past the retries", 0, "header lock",
         [](fwdtest::Board& b) {
             const std::string shd = b.file(".SHD");
             auto other = std::make_shared<test::OtherProcess>([shd] {
                 int fd = plat::share_open(shd, O_RDWR, plat::Share::DenyNone);
                 return fd >= 0 && plat::lock_range(fd, 0, 32) ? fd : -1;
             });
             EXPECT_TRUE(other->opened());
             return std::function<void()>([other] { other->release(); });
         }},
        {"data disk full", 2, "disk is full",
         [](fwdtest::Board&) {
             plat::sys().pwrite = disk_full;
             return std::function<void()>([] { plat::reset_sys(); });
         }},
        {"MAIL.SHD held deny-write by another program", 0, ".SHD cannot be opened",
         [](fwdtest::Board& b) {
             const std::string shd = b.file(".SHD");
             auto other = std::make_shared<test::OtherProcess>(
                 [shd] { return plat::share_open(shd, O_RDWR, plat::Share::DenyWrite); });
             EXPECT_TRUE(other->opened());
             return std::function<void()>([other] { other->release(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwdtest::Board b(true, c.flags);
        const std::function<void()> mend = c.fault(b);
        {
            kit::NoPauses as_in_a_session;  // the missing base's pause waits for nobody
            EXPECT_EQ(forward_to_sub(), 1);
        }
        EXPECT_EQ(owed_message_count(), 2) << "both messages owed";
        struct stat st {};
        ASSERT_EQ(::stat("OWED.DAT", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const std::string notice = told(b);
        EXPECT_NE(notice.find("The purchase information of check 3 of Pat Buyer was not posted"), std::string::npos)
            << notice;
        EXPECT_NE(notice.find(c.cause), std::string::npos) << notice;
        mend();
        EXPECT_TRUE(fwdtest::read_base(b.base).empty());

        // The next run: posted as they would have been, then never again.
        for (int run = 0; run < 2; ++run) make_up_owed();
        std::vector<std::string> got;
        for (const fwdtest::Read& m : fwdtest::read_base(b.base)) got.push_back(shown(m));
        EXPECT_EQ(got, expected);
        EXPECT_EQ(owed_message_count(), 0);
        EXPECT_FALSE(dbftest::exists("OWED.DAT"));
        EXPECT_NE(told(b).find("was posted late"), std::string::npos) << told(b);
    }
}

// A run killed after posting, before it could take its messages out of
// OWED.DAT: the make-up finds them in the base and posts nothing again.
// Messages still pending on a check that never reached DAILY.DBF are
// dropped, not posted.
TEST(Owed, FoundInTheBaseOrNeverStoredIsNotPosted) {
    {
        SCOPED_TRACE("posted before the door died");
        fwdtest::Board b;
        prepare_order_messages(0, 0);
        const std::string kept = dbftest::slurp("OWED.DAT");
        ASSERT_EQ(forward_to_sub(), 0);
        dbftest::spit("OWED.DAT", kept);  // as if killed before taking them out
        make_up_owed();
        EXPECT_EQ(fwdtest::read_base(b.base).size(), 2u);
        EXPECT_EQ(owed_message_count(), 0);
    }
    {
        SCOPED_TRACE("check never stored");
        fwdtest::Board b;
        prepare_order_messages(3, 0x1234);  // DAILY.DBF never got record 3
        ASSERT_EQ(owed_message_count(), 2);
        make_up_owed();
        EXPECT_TRUE(fwdtest::read_base(b.base).empty());
        EXPECT_EQ(owed_message_count(), 0);
        cancel_order_messages();
    }
}

// The transmission run's report is owed as the caller's messages are.
TEST(Owed, TransmissionReportIsOwedToo) {
    fwdtest::Board b;
    for (const char* ext : {".SHD", ".SDT", ".SID"}) fs::rename(b.file(ext), b.file(ext) + ".away");
    {
        kit::NoPauses unattended;
        EXPECT_EQ(forward_to_sysop(5), 1);
    }
    EXPECT_EQ(owed_message_count(), 1);
    EXPECT_NE(told(b).find("The Transaction Trouble Report of Q0103001.ZIP was not posted"), std::string::npos)
        << told(b);
    for (const char* ext : {".SHD", ".SDT", ".SID"}) fs::rename(b.file(ext) + ".away", b.file(ext));
    make_up_owed(true);
    const auto posted = fwdtest::read_base(b.base);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].subj, "Transaction Trouble Report");
    EXPECT_NE(posted[0].text.find("The number was busy."), std::string::npos);
    EXPECT_EQ(owed_message_count(), 0);
}

// Messages another living run is still posting are left to it; once it
// is gone, or when its process id has become another program's (a new
// start time), they are made up.
TEST(Owed, LeftToTheLivingRunThatOwesThem) {
    fwdtest::Board b;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        prepare_order_messages(0, 0);
        char c;
        ::close(go[1]);
        while (::read(go[0], &c, 1) < 0 && errno == EINTR) {}
        ::_exit(0);
    }
    ::close(go[0]);
    for (int i = 0; i < 500 && owed_message_count() != 2; ++i) ::usleep(10000);
    ASSERT_EQ(owed_message_count(), 2);
    make_up_owed();
    EXPECT_TRUE(fwdtest::read_base(b.base).empty()) << "posted behind the back of the run that owes them";

    // The first message's owner start time (after the 8-byte mark, the
    // count, its id and its owner) changed, its check sum made good.
    std::string bytes = dbftest::slurp("OWED.DAT");
    bytes[24] ^= 1;
    uint16_t crc = 0;
    for (size_t i = 0; i + 2 < bytes.size(); ++i) ucrc16(static_cast<uint8_t>(bytes[i]), crc);
    bytes[bytes.size() - 2] = static_cast<char>(crc & 0xFF);
    bytes[bytes.size() - 1] = static_cast<char>(crc >> 8);
    dbftest::spit("OWED.DAT", bytes);
    make_up_owed();
    EXPECT_EQ(fwdtest::read_base(b.base).size(), 1u);

    ::close(go[1]);
    ::waitpid(child, nullptr, 0);
    make_up_owed();
    EXPECT_EQ(fwdtest::read_base(b.base).size(), 2u);
    EXPECT_EQ(owed_message_count(), 0);
}

// A copy of what a check leaves owed, taken out again.
std::string owed_bytes() {
    prepare_order_messages(0, 0);
    const std::string whole = dbftest::slurp("OWED.DAT");
    cancel_order_messages();
    return whole;
}

// OWED.DAT as another program or a damaged disk may leave it: counted as
// unreadable, never posted from, set aside, and the sysop told.
TEST(Owed, DamagedFileIsToldAndSetAsideNeverPosted) {
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"text", [] { dbftest::spit("OWED.DAT", "not owed messages at all"); }},
        {"cut short",
         [] {
             const std::string whole = owed_bytes();
             dbftest::spit("OWED.DAT", whole.substr(0, whole.size() / 2));
         }},
        {"one byte changed",
         [] {
             std::string whole = owed_bytes();
             whole[whole.size() / 2] ^= 0x20;
             dbftest::spit("OWED.DAT", whole);
         }},
        {"a count beyond reason",
         [] {
             std::string whole = owed_bytes();
             whole[11] = '\x7f';
             dbftest::spit("OWED.DAT", whole);
         }},
        {"a link to messages elsewhere",
         [] {
             dbftest::spit("../elsewhere.dat", owed_bytes());
             ::symlink("../elsewhere.dat", "OWED.DAT");
         }},
        {"a folder", [] { ::mkdir("OWED.DAT", 0700); }},
        {"a FIFO", [] { ::mkfifo("OWED.DAT", 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwdtest::Board b;
        c.make();
        EXPECT_EQ(owed_message_count(), -1);
        make_up_owed();
        EXPECT_TRUE(fwdtest::read_base(b.base).empty());
        EXPECT_NE(told(b).find("OWED.DAT is damaged"), std::string::npos) << told(b);
        EXPECT_TRUE(fs::exists(fs::symlink_status("OWED.BAD"))) << "kept for the sysop";
        EXPECT_EQ(owed_message_count(), 0);
        if (fs::exists("../elsewhere.dat")) {
            EXPECT_EQ(dbftest::slurp("../elsewhere.dat").substr(0, 6), "CKOWED") << "the link's target is left alone";
        }
    }
}

}  // namespace
