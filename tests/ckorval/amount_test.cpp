// The amount file, the abort path and the closing screen.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ckorval/amount.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/entry.h"
#include "ckorval/record.h"
#include "ckorval/storelock.h"
#include "tests/ckorval/dbf_fixture.h"
#include "doorkit/doorvars.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::FakeTerminal;
using test::printable;

// A board and terminal for one test. The node number gives the files their ending (AMOUNT.2,
// ABORTED.2), and trans is the number an abort writes back, hence "6 \r\n" in tests that leave it
// alone. Both are set after init_kit, so its set-up cannot overwrite them.
struct Session {
    test::TempBoard board;
    FakeTerminal term;
    Session() {
        board.init_kit();
        std::snprintf(node_number_text, sizeof node_number_text, "2");
        trans = 6;
    }
    bool exists(const char* name) const {
        struct stat st;
        return ::stat((board.door + "/" + name).c_str(), &st) == 0;
    }
};

// The amount is kept as typed, less the blanks after it ("0025.5  " gives "0025.5"); the memo is
// cut to 40 characters and the answer to its first, in the case given. A missing third line counts
// as an empty answer.
TEST(GetAmount, Lines) {
    const std::string desc50 = "A very long purchase description of fifty chars..";
    struct Case {
        std::string file;
        const char* memo;
        const char* amount;
        const char* change;
    } cases[] = {
        {"Gold membership\r\n25.00\r\ny\r\n", "Gold membership", "25.00", "y"},
        {"Gold membership\r\n25\r\nY\r\n", "Gold membership", "25", "Y"},
        {"Gold\n.5\nN\n", "Gold", ".5", "N"},
        {"Gold\r\n9999.99\r\n\r\n", "Gold", "9999.99", ""},
        {"Gold\r\n0025.5  \r\n", "Gold", "0025.5", ""},  // no third line
        {"Gold\r\n25.\r\nyes please\r\n", "Gold", "25.", "y"},
        {desc50 + "\r\n10\r\nn\r\n", "A very long purchase description of fift", "10", "n"},
    };
    for (const Case& c : cases) {
        Session s;
        s.board.write_file("AMOUNT.2", c.file);
        get_amount();
        EXPECT_STREQ(cur().ck_memo, c.memo) << printable(c.file);
        EXPECT_STREQ(cur().ck_amnt, c.amount) << printable(c.file);
        EXPECT_STREQ(allow_change, c.change) << printable(c.file);
        EXPECT_TRUE(s.exists("AMOUNT.2")) << "the file is left in place";
    }
}

// Four digits before the point and two after still pass (9999.99 above), while 12345 and 1.234 are
// refused. "25." and ".5" pass, but "." has no digit at all; 0 and 0.00 are well formed but not
// above zero; a blank in front is refused though blanks behind are dropped.
TEST(GetAmount, RefusedAmountsTakeTheAbortPath) {
    for (const char* amount :
         {"abc", "-5", "12345.678", "0", "0.00", "12345", "1.234", "1.2.3", "", ".", " 5", "1e3", "+5"}) {
        Session s;
        s.board.write_file("AMOUNT.2", std::string("Gold\r\n") + amount + "\r\nY\r\n");
        // Written without the blank and line end, so that "6 \r\n" afterwards proves a rewrite
        // even though the number stays the same.
        s.board.write_file("sequence.num", "6");
        s.term.type("    ");
        EXPECT_EQ(test::run_to_exit([] { get_amount(); }), 1) << amount;
        EXPECT_NE(s.term.output.find("Error"), std::string::npos);
        EXPECT_NE(s.term.output.find("AMOUNT.2"), std::string::npos);
        EXPECT_EQ(s.board.read_file("ABORTED.2"), "aborted\r\n");
        EXPECT_EQ(s.board.read_file("sequence.num"), "6 \r\n");
    }
}

TEST(GetAmount, ARefusedAmountIsShownAsPlainCharacters) {
    Session s;
    s.board.write_file("AMOUNT.2", "Gold\r\n1\x1b[2J\x01l\r\nY\r\n");
    s.term.type("    ");
    EXPECT_EQ(test::run_to_exit([] { get_amount(); }), 1);
    EXPECT_NE(s.term.output.find("invalid amount \"1?[2J?l\""), std::string::npos) << printable(s.term.output);
    // The abort screen can send a clear-screen sequence of its own, so the search includes the
    // 0x01 that follows it only in the file's text.
    EXPECT_EQ(s.term.output.find("\x1b[2J\x01"), std::string::npos);
}

TEST(GetAmount, MissingOrUnreadableFileAborts) {
    {
        Session s;
        s.term.type("    ");
        EXPECT_EQ(test::run_to_exit([] { get_amount(); }), 1);
        EXPECT_NE(s.term.output.find(" opening AMOUNT.2\r\n"), std::string::npos) << printable(s.term.output);
        EXPECT_NE(s.term.output.find("This file MUST exist in the KORVALs Directory"), std::string::npos);
        EXPECT_TRUE(s.exists("ABORTED.2"));
    }
    {
        Session s;
        // A folder exists under the name but has no lines to read, and unlike a file without
        // permissions it stays unreadable when the tests run as root.
        ASSERT_EQ(::mkdir("AMOUNT.2", 0700), 0);
        s.term.type("    ");
        EXPECT_EQ(test::run_to_exit([] { get_amount(); }), 1);
        EXPECT_TRUE(s.exists("ABORTED.2"));
    }
}

TEST(AbortedUser, ScreenFlagFileAndSequence) {
    for (OnAbort flag : {OnAbort::KeepSequence, OnAbort::RewriteSequence}) {
        Session s;
        user_misc = 3;
        s.board.write_file("sequence.num", "5");
        s.board.write_file("aborted.msg", "Your purchase was cancelled.");
        s.term.type("x");
        EXPECT_EQ(test::run_to_exit([flag] { aborted_user(flag); }), 1);
        EXPECT_EQ(s.board.read_file("ABORTED.2"), "aborted\r\n");
        // The file starts as "5" and the session's number is 6, so a rewrite and an untouched file
        // cannot be mistaken for each other.
        EXPECT_EQ(s.board.read_file("sequence.num"), flag == OnAbort::RewriteSequence ? "6 \r\n" : "5");
        const std::string& out = s.term.output;
        // These are offsets into one output stream, so comparing them checks the order in which
        // the caller sees the parts.
        size_t clear = out.find("\x1b[2J");
        size_t text = out.find("Your purchase was cancelled.");
        size_t at = out.find("\x1b[8;30H");
        size_t back = out.find("Returning to \x1b[37mTest Board");
        size_t hit = out.find("[Hit a key]");
        ASSERT_NE(clear, std::string::npos);
        EXPECT_LT(clear, text);
        EXPECT_LT(text, at);
        EXPECT_LT(at, back) << printable(out);
        EXPECT_LT(back, hit);
    }
}

// The abort path rewrites the number it started with, never below one past
// the records stored meanwhile, and only under the store lock: with the
// lock held elsewhere the counter is left as it is.
TEST(AbortedUser, SequenceNeverFallsBelowTheStoredCount) {
    // The expected number is the larger of started_with and stored + 1: 3 with 4 stored gives 5, 7
    // with 2 stored stays 7. The file begins as a bare "5", so in the locked case "5" means
    // untouched, where a rewrite would have left "5 \r\n".
    struct Case {
        const char* what;
        int started_with;  // the session's number
        int stored;        // records in DAILY.DBF at the abort
        bool locked;       // another process holds the store lock
        const char* after;
    } cases[] = {
        {"nobody stored meanwhile", 3, 2, false, "3 \r\n"},
        {"another node stored two", 3, 4, false, "5 \r\n"},
        {"no file yet", 1, 0, false, "1 \r\n"},
        {"counter ahead of the file", 7, 2, false, "7 \r\n"},
        {"store lock held elsewhere", 3, 4, true, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        ASSERT_TRUE(dbftest::write_records(c.stored));
        s.board.write_file("sequence.num", "5");
        // Replaces the 6 that Session's constructor set, so it must come after s is made.
        trans = static_cast<int16_t>(c.started_with);
        int ready[2], done[2];  // holder -> test: locked; test -> holder: let go
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        pid_t holder = -1;
        if (c.locked) {
            // The child takes the lock and keeps it until a byte arrives on done. It leaves
            // through _exit, so the destructors of the copied Session never run in the child.
            holder = ::fork();
            if (holder == 0) {
                StoreLock lock;
                char x = 0;
                if (::write(ready[1], "x", 1) != 1 || ::read(done[0], &x, 1) < 0) ::_exit(2);
                ::_exit(lock.held() ? 0 : 1);
            }
            char x;
            // Blocks until the child is past taking the lock; without this the abort could run
            // first and find the lock free.
            ASSERT_EQ(::read(ready[0], &x, 1), 1);
        }
        s.term.type("x");
        EXPECT_EQ(test::run_to_exit([] { aborted_user(OnAbort::RewriteSequence); }), 1);
        if (c.locked) {
            // Sent only after the abort has ended, so the lock is held throughout it.
            ASSERT_EQ(::write(done[1], "y", 1), 1);
            int status = 0;
            ::waitpid(holder, &status, 0);
            // Zero means the child really held the lock; otherwise an unchanged counter would
            // prove nothing about locking.
            EXPECT_EQ(status, 0);
        }
        for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
        EXPECT_EQ(s.board.read_file("sequence.num"), c.after);
        EXPECT_EQ(s.board.read_file("ABORTED.2"), "aborted\r\n");
    }
}

// Nobody answers the abort screen's pause: the session still ends as an
// abandoned one, with the flag and exit code 1.
TEST(AbortedUser, UnansweredPauseStillEndsAsAbandoned) {
    Session s;
    session_begun();
    // No key is queued here, unlike in the other abort tests, so the pause has to end by itself.
    EXPECT_EQ(test::run_to_exit([] { aborted_user(OnAbort::RewriteSequence); }), 1);
    EXPECT_NE(s.term.output.find("Inactive too long."), std::string::npos);
    EXPECT_EQ(s.board.read_file("ABORTED.2"), "aborted\r\n");
}

TEST(DisplayClose, ClosingScreenFromTheTop) {
    Session s;
    user_misc = 3;
    s.board.write_file("CLOSE.MSG", "Thank you for your order.");
    // Called directly, without run_to_exit, because display_close returns to its caller.
    display_close();
    const std::string& out = s.term.output;
    size_t clear = out.find("\x1b[2J");
    // Row 1, column 0: terminals take a zero column as the first, but the test expects these exact
    // bytes.
    size_t at = out.find("\x1b[1;0H");
    size_t text = out.find("Thank you for your order.");
    ASSERT_NE(clear, std::string::npos);
    EXPECT_LT(clear, at);
    EXPECT_LT(at, text);
}

}  // namespace
