// Storing a transaction under the store lock: its number, the counter, the
// refusals that leave every stored record untouched, and the lock itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "ckorval/dayopen.h"
#include "ckorval/dbf.h"
#include "ckorval/store.h"
#include "ckorval/storelock.h"
#include "doorkit/doorvars.h"
#include "dbf_fixture.h"
#include "platform/sysio.h"
#include "tests/support/fake_terminal.h"
#include "tests/ckorval/forward_fixture.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

using namespace dbftest;

namespace {

class StoreTest : public ::testing::Test {
protected:
    test::TempBoard board;
    test::FakeTerminal term;
    ~StoreTest() override { plat::reset_sys(); }

    // A caller's session that started with number n, as far as the store.
    void new_session(int n, const char* first = "NEW", const char* last = "CALLER") {
        reset_doorstate();
        set_known_settings();
        // The messages kept at the store name the sysop and the caller.
        board.write_file(board.data + "USER/NAME.DAT", fwdtest::name_list());
        board.init_kit();
        maint_user = 1;
        start_session(n);
        read_dbf();
        test::sample_transaction(cur(), first, last, "12/01/94");
        term.clear();
    }
};

TEST_F(StoreTest, FirstStoreOfTheDayCountsIt) {
    new_session(1);
    EXPECT_TRUE(store_transaction());
    EXPECT_EQ(slurp("DAILY.DBF").size(), 1461u);
    EXPECT_EQ(slurp("sequence.num"), "2");
    EXPECT_EQ(trans, 1);
    EXPECT_STREQ(cur().trans_id, "1");
    EXPECT_FALSE(store_locked());
    struct stat st;
    ASSERT_EQ(::stat("sequence.num", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Copies of transactions left by a writer killed mid-write go at the next
// store; a living process's temporary and other files stay.
TEST_F(StoreTest, StaleTemporariesAreRemoved) {
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale = "DAILY.DBF.tmp" + std::to_string(dead), seq = "sequence.num.tmp" + std::to_string(dead),
                      living = "sequence.num.tmp" + std::to_string(::getppid());
    for (const std::string& name :
         {stale, seq, living, std::string("DAILY.DBF.tmpnotes"), std::string("DAILY.DBF.bak")})
        spit(name, "x");
    new_session(1);
    EXPECT_TRUE(store_transaction());
    EXPECT_FALSE(exists(stale));
    EXPECT_FALSE(exists(seq));
    EXPECT_TRUE(exists(living));
    EXPECT_TRUE(exists("DAILY.DBF.tmpnotes"));
    EXPECT_TRUE(exists("DAILY.DBF.bak"));
}

// Whatever the counter says and whatever another node stored since this
// session began, the transaction goes in one past the records in the file.
TEST_F(StoreTest, NumberIsTheNextFreeOneInTheFile) {
    struct Case {
        const char* what;
        int stored;        // records in DAILY.DBF at the store
        const char* seq;   // sequence.num then; nullptr: missing
        int started_with;  // the session's number from its start
    } cases[] = {
        {"the counter agrees", 3, "4 \r\n", 4},        {"another node stored meanwhile", 3, "4 \r\n", 3},
        {"counter lower than the file", 3, "2", 2},    {"counter missing, file holds records", 3, nullptr, 1},
        {"counter ahead of the file", 1, "9 \r\n", 9}, {"no file, counter left from yesterday", 0, "5", 5},
    };
    for (const Case& c : cases) {
        ::unlink("DAILY.DBF");
        ::unlink("sequence.num");
        ASSERT_TRUE(write_records(c.stored));
        const std::string before = slurp("DAILY.DBF");
        if (c.seq) spit("sequence.num", c.seq);
        new_session(c.started_with);
        EXPECT_TRUE(store_transaction()) << c.what;

        const int number = c.stored + 1;
        const std::string after = slurp("DAILY.DBF");
        ASSERT_EQ(after.size(), kHeader + size_t(number) * kRecord + 1) << c.what;
        for (int i = 1; i <= c.stored; ++i) {
            EXPECT_EQ(column(after, i, L_NAME1), column(before, i, L_NAME1)) << c.what;
            EXPECT_EQ(column(after, i, TRANS_ID), column(before, i, TRANS_ID)) << c.what;
        }
        EXPECT_EQ(column(after, number, L_NAME1), "CALLER" + std::string(14, ' ')) << c.what;
        EXPECT_EQ(column(after, number, TRANS_ID), (std::to_string(number) + "    ").substr(0, 5)) << c.what;
        EXPECT_EQ(slurp("sequence.num"), std::to_string(number + 1)) << c.what;
        // The log and the messages read these.
        EXPECT_EQ(trans, number) << c.what;
        EXPECT_EQ(cur().trans_id, std::to_string(number)) << c.what;
        EXPECT_EQ(cur().seq_no, std::to_string(number)) << c.what;
        EXPECT_STREQ(cur().l_name1, "CALLER") << c.what;
    }
}

TEST_F(StoreTest, DayFilledMeanwhileShowsTheFullNoticeAndKeepsTheFile) {
    ASSERT_TRUE(write_records(24));
    const std::string before = slurp("DAILY.DBF");
    // The session starts on a day of 23; another node stores the 24th.
    ASSERT_TRUE(write_records(23));
    spit("sequence.num", "24 \r\n");
    new_session(24);
    spit("DAILY.DBF", before);
    term.type("\r\r\r");  // the notice's and the abort screen's pauses
    EXPECT_EQ(test::run_to_exit([] { store_transaction(); }), 1);
    EXPECT_NE(term.output.find("The Database has reached its maximum record length"), std::string::npos)
        << test::printable(term.output);
    EXPECT_TRUE(slurp("DAILY.DBF") == before);
    EXPECT_EQ(slurp("sequence.num"), "24 \r\n");
    EXPECT_FALSE(store_locked());
}

TEST_F(StoreTest, DamagedFileIsNotReplaced) {
    ASSERT_TRUE(write_records(2));
    std::string damaged = slurp("DAILY.DBF");
    damaged.pop_back();
    new_session(3);
    spit("DAILY.DBF", damaged);  // damaged after the session's start
    term.type("\r\r");           // the error line's pause, then the abort screen's
    EXPECT_EQ(test::run_to_exit([] { store_transaction(); }), 1);
    EXPECT_NE(term.output.find(" reading DAILY.DBF (the file is damaged) - your check was NOT processed."),
              std::string::npos)
        << test::printable(term.output);
    EXPECT_TRUE(slurp("DAILY.DBF") == damaged);
    EXPECT_FALSE(exists("sequence.num"));
}

// The calls on the file named target (its temporary included) are counted,
// and the one numbered fail_at fails; every other call goes through.
const char* target = "";
int calls;
int fail_at;
bool on_target(int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0) return false;
    path[n] = 0;
    return std::strstr(path, target) != nullptr;
}
ssize_t failing_write(int fd, const void* buf, size_t len) {
    if (on_target(fd) && ++calls == fail_at) {
        errno = ENOSPC;
        return -1;
    }
    return ::write(fd, buf, len);
}
int failing_fsync(int fd) {
    if (on_target(fd) && ++calls == fail_at) {
        errno = EIO;
        return -1;
    }
    return ::fsync(fd);
}
int failing_rename(const char* from, const char* to) {
    if (std::strstr(to, target) && ++calls == fail_at) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

// A full disk or an I/O error while DAILY.DBF is written: the caller is
// told, the session ends unstored, and the old file and counter stay.
TEST_F(StoreTest, FailedWriteIsShownAndNothingChanges) {
    struct Case {
        const char* what;
        void (*install)();
    } cases[] = {
        {"write", [] { plat::sys().write = failing_write; }},
        {"fsync", [] { plat::sys().fsync = failing_fsync; }},
        {"rename", [] { plat::sys().rename = failing_rename; }},
    };
    for (const Case& c : cases) {
        ::unlink("DAILY.DBF");
        ASSERT_TRUE(write_records(2));
        spit("sequence.num", "3 \r\n");
        const std::string before = slurp("DAILY.DBF");
        new_session(3);
        target = "DAILY.DBF";
        calls = 0;
        fail_at = 1;
        c.install();
        term.type("\r\r");  // the error line's pause, then the abort screen's
        EXPECT_EQ(test::run_to_exit([] { store_transaction(); }), 1) << c.what;
        plat::reset_sys();
        EXPECT_NE(term.output.find(" writing DAILY.DBF - your check was NOT processed."), std::string::npos)
            << c.what << ": " << test::printable(term.output);
        EXPECT_TRUE(slurp("DAILY.DBF") == before) << c.what;
        EXPECT_EQ(slurp("sequence.num"), "3 \r\n") << c.what;
        EXPECT_FALSE(store_locked()) << c.what;
        EXPECT_FALSE(exists("OWED.DAT")) << c.what << ": messages kept for a check not stored";
    }
}

// The transaction is stored before the counter is written; when that write
// fails, the next session still numbers past it.
TEST_F(StoreTest, FailedCounterWriteNeverLetsTheNextSessionOverwrite) {
    new_session(1, "FIRST", "STORED");
    target = "sequence.num";
    calls = 0;
    fail_at = 1;
    plat::sys().rename = failing_rename;
    EXPECT_FALSE(store_transaction());
    plat::reset_sys();
    EXPECT_EQ(term.output, "") << "the session's end reports it, after the messages";
    EXPECT_EQ(slurp("DAILY.DBF").size(), 1461u);
    EXPECT_FALSE(exists("sequence.num"));

    new_session(1, "SECOND", "ONE");
    EXPECT_TRUE(store_transaction());
    const std::string f = slurp("DAILY.DBF");
    ASSERT_EQ(f.size(), kHeader + 2 * kRecord + 1);
    EXPECT_EQ(column(f, 1, L_NAME1), "STORED" + std::string(14, ' '));
    EXPECT_EQ(column(f, 2, L_NAME1), "ONE" + std::string(17, ' '));
    EXPECT_EQ(slurp("sequence.num"), "3");
}

// Runs fn in a child process; the child ends with fn's exit code (0 when it
// returns) without running the test program's own cleanups.
template <typename Fn>
pid_t in_child(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = test::run_to_exit(fn);
        ::_exit(code < 0 ? 0 : code);
    }
    return pid;
}

int child_status(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Another node holds the lock while it stores; this store waits for it and
// then numbers past that node's record instead of overwriting it.
TEST_F(StoreTest, StoreWaitsForTheLockAndSeesTheOtherNodesRecord) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t other = in_child([&] {
        StoreLock lock;
        if (!lock.held()) ::_exit(2);
        if (::write(ready[1], "x", 1) != 1) ::_exit(3);
        ::usleep(300 * 1000);
        set_known_settings();
        start_session(1);
        test::sample_transaction(cur(), "OTHER", "NODE");
        if (!write_dbf()) ::_exit(4);
    });
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    new_session(1);
    EXPECT_TRUE(store_transaction());
    EXPECT_EQ(child_status(other), 0);
    // The caller was told at once why nothing seemed to happen.
    EXPECT_NE(term.output.find("Please wait..."), std::string::npos) << test::printable(term.output);
    const std::string f = slurp("DAILY.DBF");
    ASSERT_EQ(f.size(), kHeader + 2 * kRecord + 1);
    EXPECT_EQ(column(f, 1, L_NAME1), "NODE" + std::string(16, ' '));
    EXPECT_EQ(column(f, 2, L_NAME1), "CALLER" + std::string(14, ' '));
    ::close(ready[0]);
    ::close(ready[1]);
}

// A lock held elsewhere is waited for, sleeping, up to the limit: the notice
// once, at the first busy try; then false with nothing held. One try when
// no limit is given; at once when the lock is free.
TEST_F(StoreTest, LockWaitIsToldAndLimited) {
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t holder = in_child([&] {
        StoreLock lock;
        char x = 0;
        if (!lock.held() || ::write(ready[1], "x", 1) != 1 || ::read(done[0], &x, 1) < 0) ::_exit(2);
    });
    char x;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);
    struct Case {
        uint32_t limit_ms;
        const char* notice;
    } cases[] = {{0, "busy\n"}, {300, "busy\n"}, {300, nullptr}};
    for (const Case& c : cases) {
        term.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(store_lock(c.limit_ms, c.notice)) << c.limit_ms;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(store_locked());
        EXPECT_GE(took + std::chrono::milliseconds(2), std::chrono::milliseconds(c.limit_ms));
        EXPECT_LT(took, std::chrono::milliseconds(c.limit_ms + 500));
        EXPECT_EQ(term.output, c.limit_ms && c.notice ? "busy\n" : "") << c.limit_ms;
    }
    ASSERT_EQ(::write(done[1], "y", 1), 1);
    EXPECT_EQ(child_status(holder), 0);
    term.clear();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(store_lock(5000, "busy\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(term.output, "") << "a free lock is taken without a word";
    store_unlock();
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Held counts nest; the lock is free for others only after the last unlock.
TEST_F(StoreTest, LockNestsInOneProcess) {
    auto free_for_others = [] {
        return child_status(in_child([] {
                   int fd = ::open("STORE.LCK", O_RDWR);
                   struct flock fl {};
                   fl.l_type = F_WRLCK;
                   fl.l_len = 1;
                   ::_exit(fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : 1);
               })) == 0;
    };
    ASSERT_TRUE(store_lock());
    ASSERT_TRUE(store_lock());
    EXPECT_FALSE(free_for_others());
    store_unlock();
    EXPECT_TRUE(store_locked());
    EXPECT_FALSE(free_for_others());
    store_unlock();
    EXPECT_FALSE(store_locked());
    EXPECT_TRUE(free_for_others());
}

}  // namespace
