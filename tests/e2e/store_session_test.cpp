// Complete sessions on the sample board, stored as the service reads them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/e2e/forward_e2e.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"

namespace {

using test::E2EBoard;

uint32_t le32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

TEST(StoreSession, TwoNodesStoreOneRecordEach) {
    E2EBoard board;
    {
        auto s = board.start({}, 1);
        EXPECT_EQ(test::pay_by_checking(*s, "1234"), 0) << s->screen();
    }
    std::string dbf = board.read("door/DAILY.DBF");
    ASSERT_EQ(dbf.size(), 1461u);
    EXPECT_EQ(le32(dbf, 4), 1u);
    EXPECT_EQ(board.read("door/sequence.num"), "2");
    std::string log = board.read("door/KORVAL.LOG");
    EXPECT_NE(log.find("John"), std::string::npos) << log;
    EXPECT_EQ(log.find("99887766"), std::string::npos) << "account number in the clear";
    EXPECT_EQ(log.find("1234567"), std::string::npos) << "licence number in the clear";

    {
        auto s = board.start({}, 2);
        EXPECT_EQ(test::pay_by_checking(*s, "777"), 0) << s->screen();
    }
    dbf = board.read("door/DAILY.DBF");
    EXPECT_EQ(le32(dbf, 4), 2u);
    const size_t header = static_cast<unsigned char>(dbf[8]) | static_cast<unsigned char>(dbf[9]) << 8;
    const size_t width = static_cast<unsigned char>(dbf[10]) | static_cast<unsigned char>(dbf[11]) << 8;
    ASSERT_EQ(dbf.size(), header + 2 * width + 1);
    // The second record is node 2's caller with its own check number.
    const std::string second = dbf.substr(header + width, width);
    EXPECT_NE(second.find("Mary"), std::string::npos);
    EXPECT_NE(second.find("777"), std::string::npos);
    EXPECT_EQ(board.read("door/sequence.num"), "3");
}

// A caller who hangs up at the closing screen's pause, after the
// verification item, has paid: the check is stored, logged and forwarded,
// and the door ends with 0 and no abort flag.
TEST(StoreSession, HangupAtTheClosingScreenStillStoresTheCheck) {
    E2EBoard board;
    auto s = board.start({}, 1);
    test::reach_closing_screen(*s);
    s->hangup();
    EXPECT_EQ(s->wait_exit(20000), 0);
    EXPECT_FALSE(board.exists("door/ABORTED.1"));
    const std::string dbf = board.read("door/DAILY.DBF");
    ASSERT_EQ(dbf.size(), 1461u);
    EXPECT_EQ(le32(dbf, 4), 1u);
    EXPECT_EQ(board.read("door/sequence.num"), "2");
    EXPECT_NE(board.read("door/KORVAL.LOG").find("John"), std::string::npos);
    EXPECT_EQ(fwde2e::read_all(board.root + "/data/MAIL").size(), 2u) << "purchase information and receipt";
}

// Holds the store lock from another process, as a transmission run does,
// until release() or the end of the object.
class OtherNodeHoldsTheStore {
public:
    explicit OtherNodeHoldsTheStore(const E2EBoard& board) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open((board.door() + "/STORE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_len = 1;
            if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(1);
            char x = 0;
            if (::write(ready[1], "x", 1) != 1 || ::read(done_[0], &x, 1) < 0) ::_exit(2);
            ::_exit(0);
        }
        char x;
        held_ = ::read(ready[0], &x, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~OtherNodeHoldsTheStore() { release(); }
    bool held() const { return held_; }
    void release() {
        if (pid_ <= 0) return;
        if (::write(done_[1], "y", 1) != 1) ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(done_[0]);
        ::close(done_[1]);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int done_[2] = {-1, -1};
    bool held_ = false;
};

// The store lock is busy when the caller confirms: the caller is told to
// wait within a second, the door goes on waiting, and stores the check
// once the lock is free.
TEST(StoreSession, BusyStoreTellsTheCallerToWaitThenStores) {
    E2EBoard board;
    OtherNodeHoldsTheStore other(board);
    ASSERT_TRUE(other.held());
    auto s = board.start({}, 1);
    test::reach_closing_screen(*s);
    s->settle(60);
    s->type("x");
    const auto confirmed = std::chrono::steady_clock::now();
    ASSERT_TRUE(s->wait_text("Please wait...", 1000)) << s->screen();
    EXPECT_LT(std::chrono::steady_clock::now() - confirmed, std::chrono::seconds(1));
    s->settle(1500);
    EXPECT_TRUE(s->running()) << "still waiting, not given up";
    EXPECT_FALSE(board.exists("door/DAILY.DBF"));
    other.release();
    // Stored and posted at once: no pause stands between the two.
    EXPECT_EQ(s->wait_exit(20000), 0) << s->screen();
    EXPECT_EQ(s->screen().find("[Hit a key]"), std::string::npos) << s->screen();
    EXPECT_EQ(board.read("door/DAILY.DBF").size(), 1461u);
    EXPECT_FALSE(board.exists("door/ABORTED.1"));
    EXPECT_EQ(fwde2e::read_all(board.root + "/data/MAIL").size(), 2u) << "purchase information and receipt";
}

// A caller who waited for the store and hangs up the moment the wait is
// over has paid all the same: the check is stored and both its messages
// are posted.
TEST(StoreSession, HangupRightAfterTheWaitStillPostsBothMessages) {
    E2EBoard board;
    OtherNodeHoldsTheStore other(board);
    ASSERT_TRUE(other.held());
    auto s = board.start({}, 1);
    test::reach_closing_screen(*s);
    s->settle(60);
    s->type("x");
    ASSERT_TRUE(s->wait_text("Please wait...", 1000)) << s->screen();
    other.release();
    s->hangup();
    EXPECT_EQ(s->wait_exit(20000), 0) << s->screen();
    EXPECT_EQ(board.read("door/DAILY.DBF").size(), 1461u);
    EXPECT_EQ(fwde2e::read_all(board.root + "/data/MAIL").size(), 2u) << "purchase information and receipt";
}

// Past its limit (the transmission time limit and a margin) the wait gives
// up: the store's failure message, and the session ends as abandoned.
TEST(StoreSession, StoreWaitHasALimit) {
    E2EBoard board;
    OtherNodeHoldsTheStore other(board);
    ASSERT_TRUE(other.held());
    auto s = board.start({}, 1, {{"CKORVAL_SEND_LIMIT", "1"}});
    test::reach_closing_screen(*s);
    s->settle(60);
    s->type("x");
    ASSERT_TRUE(s->wait_text("Please wait...", 1000)) << s->screen();
    ASSERT_TRUE(s->wait_text("your check was NOT processed", 45000)) << s->screen();
    s->settle(100);
    s->type("xx");
    EXPECT_EQ(s->wait_exit(20000), 1) << s->screen();
    EXPECT_TRUE(board.exists("door/ABORTED.1"));
    EXPECT_FALSE(board.exists("door/DAILY.DBF"));
}

}  // namespace
