// User names and node records: the layout on disk, the record locks, and
// what bad files give.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/nodes.h"
#include "platform/share.h"
#include "platform/sysio.h"
#include "tests/doorkit/nodes_fixture.h"

namespace {

using test::NodeBoard;
using test::printable;

const char kReadError[] = "\aError unlocking and reading NODE.DAB\r\n";

// Hand-made bytes of one record: every field a different value, with high
// bytes that show the byte order.
const uint8_t kRecord[NODE_RECORD_LEN] = {
    0x03,                    // status: in use
    0x02,                    // errors
    0x0B,                    // activity: downloading
    0x34, 0x12,              // user 0x1234
    0x80, 0x25,              // bps 9600
    0x08, 0x08,              // flags 0x0808
    0xEE, 0x02,              // detail 750
    0xDE, 0xAD, 0xBE, 0xEF,  // extra
};

TEST(NodeRecord, LittleEndianFifteenBytes) {
    node_record r = node_from_bytes(kRecord);
    EXPECT_EQ(r.node_status, 3);
    EXPECT_EQ(r.node_errors, 2);
    EXPECT_EQ(r.node_activity, 11);
    EXPECT_EQ(r.node_user, 0x1234);
    EXPECT_EQ(r.node_bps, 9600);
    EXPECT_EQ(r.node_flags, 0x0808);
    EXPECT_EQ(r.node_detail, 750);
    EXPECT_EQ(r.node_extra, 0xEFBEADDEu);
    uint8_t back[NODE_RECORD_LEN];
    node_to_bytes(r, back);
    EXPECT_EQ(0, std::memcmp(back, kRecord, NODE_RECORD_LEN));
}

// A change under the lock rewrites only the 15 bytes of its record, with
// node_extra as it was read.
TEST(NodeRecord, ChangeKeepsTheRestOfTheFile) {
    NodeBoard nb({}, 3);
    std::string file(45, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(0xA0 + i);
    std::memcpy(&file[15], kRecord, NODE_RECORD_LEN);
    nb.board->write_file(nb.nodedab_path(), file);

    node_record r;
    ASSERT_TRUE(getnodedat(2, &r, true));
    EXPECT_EQ(r.node_user, 0x1234);
    r.node_flags |= NODE_INTR;
    ASSERT_TRUE(putnodedat(2, r));

    std::string want = file;
    want[15 + 7] = static_cast<char>(0x0C);
    EXPECT_EQ(printable(nb.board->read_file(nb.nodedab_path())), printable(want));
    EXPECT_EQ(nb.term.take(), "");
}

// The lock of one record keeps other nodes out of that record only, until
// putnodedat releases it.
TEST(NodeLock, HeldFromGetToPut) {
    NodeBoard nb({test::in_use(2)}, 3);
    int other = ::open(nb.nodedab_path().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    node_record r;
    ASSERT_TRUE(getnodedat(1, &r, true));
    EXPECT_FALSE(plat::lock_range(other, 0, 15));
    EXPECT_TRUE(plat::lock_range(other, 15, 15));
    ASSERT_TRUE(plat::unlock_range(other, 15, 15));
    ASSERT_TRUE(putnodedat(1, r));
    EXPECT_TRUE(plat::lock_range(other, 0, 15));

    // Now the other node holds it: 100 tries, the message, a zeroed record.
    r.node_status = 7;
    nb.term.take();
    EXPECT_FALSE(getnodedat(1, &r, true));
    EXPECT_EQ(nb.term.take(), kReadError);
    EXPECT_EQ(r.node_status, 0);
    // Reading without lock does not wait for it.
    EXPECT_TRUE(getnodedat(1, &r, false));
    EXPECT_EQ(r.node_status, NODE_INUSE);
    ::close(other);
}

// Node numbers the file cannot hold: the read fails with the message, and a
// lock taken for a record beyond the end of the file is not kept.
TEST(NodeLock, BadNodeNumbers) {
    NodeBoard nb({}, 3, 1, 50, false, 2);  // NODE.DAB holds 2 of 3 records
    int other = ::open(nb.nodedab_path().c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    for (unsigned n : {0u, 3u, 256u, 70000u}) {
        node_record r;
        r.node_flags = 0xFFFF;
        EXPECT_FALSE(getnodedat(n, &r, true)) << n;
        EXPECT_EQ(nb.term.take(), kReadError) << n;
        EXPECT_EQ(r.node_flags, 0) << n;
    }
    EXPECT_TRUE(plat::lock_range(other, 30, 15));
    ::close(other);

    node_record r;
    EXPECT_FALSE(putnodedat(256, r));
    EXPECT_EQ(nb.term.take(), "\aError writing NODE.DAB for node 256\r\n");
    EXPECT_EQ(nb.board->read_file(nb.nodedab_path()).size(), 30u);
}

// A write that fails is reported, and the record's lock goes all the same.
TEST(NodeLock, FailedWriteStillUnlocks) {
    NodeBoard nb({test::in_use(2)}, 2);
    node_record r;
    ASSERT_TRUE(getnodedat(1, &r, true));
    plat::sys().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    r.node_flags = NODE_NMSG;
    EXPECT_FALSE(putnodedat(1, r));
    plat::reset_sys();
    EXPECT_EQ(nb.term.take(), "\aError writing NODE.DAB for node 1\r\n");
    int other = ::open(nb.nodedab_path().c_str(), O_RDWR);
    EXPECT_TRUE(plat::lock_range(other, 0, 15));
    ::close(other);
    EXPECT_EQ(nb.on_disk(1).node_flags, 0);
}

// Two processes, each with its own open of NODE.DAB as a node has, set and
// clear their own flag and count their own counter in one shared record as
// fast as they can. Under the record lock neither ever loses the other's
// change: each finds its flag as it left it, and both counts come out whole.
TEST(NodeLock, TwoProcessesNeverLoseAChange) {
    NodeBoard nb({test::in_use(2)}, 2);
    const std::string path = nb.nodedab_path();
    constexpr int kRounds = 3000;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);

    auto child = [&](uint16_t flag, bool use_bps) -> int {
        plat::set_clock(nullptr);  // real sleeps between lock tries
        ::close(nodefile);
        nodefile = plat::share_open(path, O_RDWR, plat::Share::DenyNone);
        if (nodefile < 0) return 2;
        char c;
        if (::read(go[0], &c, 1) != 1) return 3;
        for (int i = 0; i < kRounds; ++i) {
            node_record r;
            if (!getnodedat(1, &r, true)) return 4;
            const bool should_have = i % 2 == 1;
            if (((r.node_flags & flag) != 0) != should_have) return 5;  // a change was lost
            r.node_flags ^= flag;
            if (use_bps) ++r.node_bps;
            else ++r.node_detail;
            if (!putnodedat(1, r)) return 6;
        }
        return 0;
    };
    pid_t pids[2];
    const uint16_t flags[2] = {NODE_AOFF, NODE_LOCK};
    for (int k = 0; k < 2; ++k) {
        pids[k] = ::fork();
        ASSERT_GE(pids[k], 0);
        if (pids[k] == 0) ::_exit(child(flags[k], k == 0));
    }
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    for (int k = 0; k < 2; ++k) {
        int status = 0;
        ASSERT_EQ(::waitpid(pids[k], &status, 0), pids[k]);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << k;
    }
    ::close(go[0]);
    ::close(go[1]);
    node_record r = nb.on_disk(1);
    EXPECT_EQ(r.node_bps, kRounds);
    EXPECT_EQ(r.node_detail, kRounds);
    EXPECT_EQ(r.node_flags, 0);  // an even number of toggles each
    EXPECT_EQ(r.node_user, 2);
    EXPECT_EQ(r.node_status, NODE_INUSE);
}

TEST(UserName, NamesFromTheFile) {
    struct Case {
        size_t field;
        std::string file;  // "" keeps the board's 25-character file
        unsigned number;
        const char* name;
        const char* said;
    } cases[] = {
        {25, "", 1, "The Sysop", ""},
        {25, "", 3, "Mary Smith", ""},
        {25, "", 0, "UNKNOWN USER", "\ausername: called with zero usernumber\r\n"},
        {25, "", 4, "UNKNOWN USER", ""},
        {25, "", 65535, "UNKNOWN USER", ""},
        {25, test::names_dat({"Gone", ""}), 2, "DELETED USER", ""},
        {30, test::names_dat({"A Very Long Name Of Thirty Ch", "Bob"}, 30), 1, "A Very Long Name Of Thirt", ""},
        {30, test::names_dat({"A", "Bob"}, 30), 2, "Bob", ""},
        // Cut off in the middle of the second name: what is there is its name.
        {25, test::names_dat({"Ann"}) + "Mary Sm", 2, "Mary Sm", ""},
        {25, test::names_dat({"Ann"}) + "\x03\x03", 2, "DELETED USER", ""},
    };
    for (const Case& c : cases) {
        NodeBoard nb;
        if (!c.file.empty()) {
            nb.board->write_file(nb.board->data + "USER/NAME.DAT", c.file);
            name_len = static_cast<uint8_t>(c.field);
        }
        EXPECT_STREQ(username(c.number), c.name) << c.number;
        EXPECT_EQ(nb.term.take(), c.said) << c.number;
    }
}

TEST(UserName, NumbersFromNames) {
    NodeBoard nb;
    EXPECT_EQ(usernumber("JOHN CALLER"), 2u);
    EXPECT_EQ(usernumber("mary smith"), 3u);
    EXPECT_EQ(usernumber("Mary"), 0u);
    EXPECT_EQ(usernumber(""), 0u);

    nb.board->write_file(nb.board->data + "USER/NAME.DAT",
                         test::names_dat({"", "Ann", "Twenty Five Characters Ok"}, 30) + "Mary Sm");
    name_len = 30;
    EXPECT_EQ(usernumber("twenty five characters ok"), 3u);
    EXPECT_EQ(usernumber("ann"), 2u);
    EXPECT_EQ(usernumber("Mary Sm"), 4u);
    EXPECT_EQ(usernumber("Nobody"), 0u);
    EXPECT_EQ(nb.term.take(), "");
}

TEST(UserName, MissingFile) {
    NodeBoard nb;
    ASSERT_EQ(::unlink((nb.board->data + "USER/NAME.DAT").c_str()), 0);
    const std::string path = std::string(data_dir) + "USER/NAME.DAT";  // as the sysop reads it
    EXPECT_STREQ(username(2), "UNKNOWN USER");
    EXPECT_EQ(nb.term.take(), "\ausername: couldn't open " + path + "\r\n");
    EXPECT_EQ(usernumber("John Caller"), 0u);
    EXPECT_EQ(nb.term.take(), "\ausernumber: couldn't open " + path + "\r\n");
}

}  // namespace
