// Shared file access (nopen and its retries, against another process) and
// the file helpers: fexist, flength, printfile, truncsp, ultoac, ahtoul.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "doorkit/files.h"
#include "doorkit/input.h"
#include "doorkit/strutil.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "platform/share.h"
#include "platform/terminal.h"
#include "tests/platform/other_process.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace {

using test::FakeTerminal;
using test::OtherProcess;
using test::printable;
using test::TempBoard;

// Counts the waits between tries and lets the other process close its file
// during a chosen one.
class ReleasingTerminal : public FakeTerminal {
public:
    bool sleep_ms(uint32_t ms) override {
        if (++sleeps == release_at && other) other->release();
        return FakeTerminal::sleep_ms(ms);
    }
    OtherProcess* other = nullptr;
    int release_at = 0;  // 0: never
    int sleeps = 0;
};

std::string contents(int fd) {
    std::string s;
    char b[256];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) s.append(b, static_cast<size_t>(n));
    return s;
}

// The other process holds the file open for writing; nopen for reading
// retries (11 tries at once, then one wait before each) and gets in with the
// first try after the other closes.
TEST(Nopen, ReadRetriesWhileAnotherProcessWritesAndGetsInAfterItCloses) {
    struct Case {
        int release_at;  // the wait during which the other process closes
        bool opened;
        const char* msg;  // the report after the open
    } cases[] = {
        {1, true, ""},                                                       // 11 failed tries
        {15, true, ""},                                                      // 25
        {16, true, "\r\nNOPEN COLLISION - File: SHARED.DAT Count: 26\r\n"},  // 26
        {40, true, "\r\nNOPEN COLLISION - File: SHARED.DAT Count: 50\r\n"},  // 50
        {0, false, "\a\r\nNOPEN: ACCESS DENIED\r\n\a"},                      // all 51
    };
    for (const Case& c : cases) {
        TempBoard board;
        board.write_file("SHARED.DAT", "shared");
        ReleasingTerminal term;
        user_misc = 3;
        OtherProcess writer([] { return nopen("SHARED.DAT", O_KIT_RDWR); });
        ASSERT_TRUE(writer.opened());
        term.other = &writer;
        term.release_at = c.release_at;
        const int fd = nopen("SHARED.DAT", O_KIT_READ);
        EXPECT_EQ(fd >= 0, c.opened) << c.release_at;
        EXPECT_EQ(printable(term.output), printable(c.msg)) << c.release_at;
        EXPECT_EQ(term.sleeps, c.opened ? c.release_at : 40) << c.release_at;
        if (fd >= 0) {
            EXPECT_EQ(contents(fd), "shared");
            ::close(fd);
        }
    }
}

// After a hang-up the retries still sleep their whole two seconds on the
// real clock (the messages of a caller who dropped are posted all the same),
// and a file let go meanwhile is had. In a child: a hang-up stays.
TEST(Nopen, AfterAHangUpTheRetriesStillWaitTheirTime) {
    TempBoard board;
    board.write_file("SHARED.DAT", "shared");
    EXPECT_EXIT(
        {
            ::alarm(20);
            FakeTerminal term;
            plat::set_clock(nullptr);
            plat::report_hangup();
            OtherProcess writer([] { return nopen("SHARED.DAT", O_KIT_RDWR); });
            const auto start = std::chrono::steady_clock::now();
            const bool denied = nopen("SHARED.DAT", O_KIT_READ) < 0;
            const auto took = std::chrono::steady_clock::now() - start;
            const bool told = term.output.find("NOPEN: ACCESS DENIED") != std::string::npos;
            writer.release();
            const int fd = nopen("SHARED.DAT", O_KIT_READ);
            _exit(denied && told && took >= std::chrono::milliseconds(1900) && fd >= 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// SHARED.DAT held open for writing by another process, with the program
// on the real clock.
struct HeldOnTheRealClock {
    TempBoard board;
    FakeTerminal term;
    bool ready = [this] {
        board.write_file("SHARED.DAT", "shared");
        plat::set_clock(nullptr);
        return true;
    }();
    OtherProcess writer{[] { return nopen("SHARED.DAT", O_KIT_RDWR); }};
};

// Waiting out another node's hold costs next to nothing: the wait sleeps
// in the kernel (a spinning wait would take a whole core), waking four
// times a second.
TEST(Nopen, WaitingOutACollisionSleeps) {
    HeldOnTheRealClock held;
    ASSERT_TRUE(held.writer.opened());
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nopen("SHARED.DAT", O_KIT_READ), -1);
    const double waited_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    const double cpu_ms = static_cast<double>(c1.tv_sec - c0.tv_sec) * 1e3 +
                          static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e6;
    EXPECT_GE(waited_ms, 1900);
    EXPECT_LT(cpu_ms, 0.005 * waited_ms) << cpu_ms << " ms of CPU in " << waited_ms << " ms";
    RecordProperty("cpu_us", static_cast<int>(cpu_ms * 1000));
}

// On the real clock the wait between the later tries blocks until the
// other process lets go: the open follows the release at once (not at the
// next tick), and the tries whose ticks passed meanwhile are counted.
TEST(Nopen, OnTheRealClockTheOpenFollowsTheReleaseAndCountsThePassedTries) {
    HeldOnTheRealClock held;
    ASSERT_TRUE(held.writer.opened());
    std::chrono::steady_clock::time_point released;
    std::thread releaser([&] {
        // The lock wait's timer signal is for the waiting thread.
        sigset_t alrm;
        sigemptyset(&alrm);
        sigaddset(&alrm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alrm, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        held.writer.release();
        released = std::chrono::steady_clock::now();
    });
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    const auto start = std::chrono::steady_clock::now();
    const int fd = nopen("SHARED.DAT", O_KIT_READ);
    const auto opened = std::chrono::steady_clock::now();
    getrusage(RUSAGE_THREAD, &after);
    releaser.join();
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_LT(opened - released, std::chrono::milliseconds(50));
    // Asleep in the kernel: a wake-up every quarter second, not one a tick.
    EXPECT_LE(after.ru_nvcsw - before.ru_nvcsw, 10);
    // 11 tries at once, then one a tick (55 ms) for about a second.
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(opened - start).count() / kTickMs;
    int count = 0;
    ASSERT_EQ(std::sscanf(held.term.output.c_str(), "\r\nNOPEN COLLISION - File: SHARED.DAT Count: %d", &count), 1)
        << printable(held.term.output);
    EXPECT_GE(count, 26);
    EXPECT_LE(std::abs(count - (11 + static_cast<int>(ticks))), 1) << ticks << " ticks";
}

TEST(Nopen, MissingFileFailsAtOnceAndSilently) {
    TempBoard board;
    FakeTerminal term;
    const uint64_t t0 = term.time_ms;
    EXPECT_EQ(nopen("NOSUCH.DAT", O_KIT_READ), -1);
    EXPECT_EQ(nopen("NODIR\\FILE.DAT", O_KIT_READ | O_KIT_CREAT), -1);
    EXPECT_EQ(term.time_ms, t0);
    EXPECT_EQ(term.output, "");
}

TEST(Nopen, AccessWords) {
    TempBoard board;
    FakeTerminal term;
    board.write_file("data.txt", "abc");
    // Found whatever the case of the name.
    int fd = nopen("DATA.TXT", O_KIT_READ);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(contents(fd), "abc");
    EXPECT_LT(::write(fd, "x", 1), 0);  // read only
    ::close(fd);

    fd = nopen("DATA.TXT", O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND);  // 0x0902
    ASSERT_GE(fd, 0);
    ::lseek(fd, 0, SEEK_SET);
    ASSERT_EQ(::write(fd, "de", 2), 2);
    ::close(fd);
    EXPECT_EQ(board.read_file("data.txt"), "abcde");

    fd = nopen("DATA.TXT", O_KIT_WRITE | O_KIT_TRUNC);  // 0x0202
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(board.read_file("data.txt"), "");

    EXPECT_EQ(nopen("DATA.TXT", O_KIT_RDWR | O_KIT_CREAT | O_KIT_EXCL), -1);
    fd = nopen("NEW.TXT", O_KIT_RDWR | O_KIT_CREAT | O_KIT_EXCL);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "n", 1), 1);
    ::close(fd);
    EXPECT_EQ(board.read_file("NEW.TXT"), "n");
    EXPECT_EQ(term.output, "");
}

// What stands at a name decides the open: a planted link is refused for
// the door's own files written in place (and followed for others), a FIFO
// is refused at once and never waited on.
TEST(Nopen, LinksAndFifos) {
    TempBoard board;
    FakeTerminal term;
    board.write_file("REAL.LOG", "r");
    const std::string outside = board.root + "/outside";
    board.write_file(outside, "o");
    ASSERT_EQ(::symlink(outside.c_str(), (board.door + "/KORVAL.LOG").c_str()), 0);
    ASSERT_EQ(::mkfifo((board.door + "/PIPE.MSG").c_str(), 0600), 0);
    struct Case {
        const char* name;
        uint16_t access;
        bool opened;
    } cases[] = {
        {"REAL.LOG", O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND | O_KIT_NOLINK, true},
        {"KORVAL.LOG", O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND | O_KIT_NOLINK, false},
        {"KORVAL.LOG", O_KIT_READ | O_KIT_NOLINK, false},
        {"KORVAL.LOG", O_KIT_READ, true},
        {"PIPE.MSG", O_KIT_READ, false},
        {"PIPE.MSG", O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND, false},
    };
    for (const Case& c : cases) {
        const uint64_t t0 = term.time_ms;
        const int fd = nopen(c.name, c.access);
        EXPECT_EQ(fd >= 0, c.opened) << c.name << " " << c.access;
        EXPECT_EQ(term.time_ms, t0) << c.name;  // no retries
        if (fd >= 0) ::close(fd);
    }
    EXPECT_EQ(board.read_file(outside), "o");
    EXPECT_EQ(term.output, "");
    // The read-only share mode is kept with the flag: others may still read.
    const int a = nopen("REAL.LOG", O_KIT_READ | O_KIT_NOLINK);
    const int b = nopen("REAL.LOG", O_KIT_READ);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    ::close(a);
    ::close(b);
}

// Two opens inside the one process collide as two nodes would.
TEST(Nopen, SharingInsideOneProcess) {
    TempBoard board;
    FakeTerminal term;
    board.write_file("F.DAT", "x");
    const int a = nopen("F.DAT", O_KIT_READ);
    const int b = nopen("F.DAT", O_KIT_READ);
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_EQ(nopen("F.DAT", O_KIT_RDWR | O_KIT_DENYNONE), -1);
    EXPECT_NE(term.output.find("NOPEN: ACCESS DENIED"), std::string::npos);
    ::close(a);
    ::close(b);
    const int c = nopen("F.DAT", O_KIT_RDWR | O_KIT_DENYNONE);
    const int d = nopen("F.DAT", O_KIT_RDWR | O_KIT_DENYNONE);
    EXPECT_GE(c, 0);
    EXPECT_GE(d, 0);
    ::close(c);
    ::close(d);
    const int e = nopen("F.DAT", O_KIT_READ | O_KIT_CREAT);  // 0x0101 denies all
    term.clear();
    EXPECT_EQ(nopen("F.DAT", O_KIT_READ), -1);
    ::close(e);
}

TEST(Fexist, PatternsFilesOnly) {
    TempBoard board;
    board.write_file("AMOUNT.1", "12");
    board.write_file("empty.msg", "");
    board.write_file(".hidden", "h");
    board.write_file("README", "abc");
    ::mkdir((board.door + "/SUBDIR.X").c_str(), 0700);
    struct Case {
        const char* path;
        bool exists;
        long length;
    } cases[] = {
        {"AMOUNT.1", true, 2},   {"amount.1", true, 2},   {"AMOUNT.*", true, 2}, {"AM?UNT.1", true, 2},
        {"EMPTY.MSG", true, 0},  {"*.MSG", true, 0},      {"NONE.*", false, -1}, {"NONE", false, -1},
        {"SUBDIR.X", false, -1}, {"SUBDIR.*", false, -1}, {".hid*", false, -1},  {".hidden", false, -1},
        {"README.*", true, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fexist(c.path), c.exists) << c.path;
        EXPECT_EQ(flength(c.path), c.length) << c.path;
    }
}

TEST(Printfile, ShowsCodesAfterAFreshLine) {
    TempBoard board;
    FakeTerminal term;
    user_misc = 3;
    curatr = 7;
    board.write_file("welcome.msg", "^ArHi^An\r\n"_a);
    char path[] = "Welcome.msg";
    printfile(path);
    EXPECT_STREQ(path, "WELCOME.MSG");
    EXPECT_EQ(printable(term.take()), printable("\n\x1b[31mHi\x1b[0m\r\n"));
    tos = 1;
    char again[] = "WELCOME.MSG";
    printfile(again);
    EXPECT_EQ(printable(term.take()), printable("\x1b[31mHi\x1b[0m\r\n"));
}

TEST(Printfile, MissingFile) {
    TempBoard board;
    FakeTerminal term;
    tos = 1;
    char path[] = "nofile.msg";
    printfile(path);
    EXPECT_EQ(term.output, "File not Found: NOFILE.MSG\r\n");
}

TEST(Printfile, LargeFilesAreShownWholeAndEndMarksHold) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::string big(70'000, 'x');
    std::string straddle(65'534, 'y');  // ^A as the last byte of the first piece
    straddle += "^Ar!"_a;
    std::string ended(65'600, 'z');
    ended.replace(100, 3, "^AZ"_a);
    std::string nul(65'600, 'n');
    nul[70] = 0;
    const Case cases[] = {
        {big, big},
        {straddle, std::string(65'534, 'y') + "\x1b[31m!"},
        {ended, std::string(100, 'z')},
        {nul, std::string(70, 'n')},
    };
    for (const Case& c : cases) {
        TempBoard board;
        FakeTerminal term;
        user_misc = 3;
        curatr = 7;
        user_rows = 0;
        tos = 1;
        board.write_file("BIG.MSG", c.text);
        char path[] = "BIG.MSG";
        printfile(path);
        ASSERT_EQ(term.output.size(), c.shown.size());
        EXPECT_TRUE(term.output == c.shown);
    }
}

TEST(Printfile, CtrlCStopsTheDisplayOnly) {
    TempBoard board;
    FakeTerminal term;
    user_misc = 3;
    curatr = 7;
    user_rows = 24;
    tos = 1;
    std::string text;
    for (int n = 1; n <= 60; ++n) text += "line " + std::to_string(n) + "\n";
    board.write_file("LONG.MSG", text);
    term.type("\x03");
    char path[] = "LONG.MSG";
    printfile(path);
    EXPECT_NE(term.output.find("line 23\n"), std::string::npos);
    EXPECT_EQ(term.output.find("line 24"), std::string::npos);
    EXPECT_FALSE(aborted);
    term.clear();
    bputs("next");
    EXPECT_EQ(term.output, "next");
}

TEST(Truncsp, Table) {
    const std::string long_text = std::string(300, 'a') + std::string(40, ' ') + "\r\n";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Name  \r\n", "Name"},
        {"A\tB", "A"},
        {"", ""},
        {" \x01\x1f", ""},
        {"a b ", "a b"},
        {"x\x7f", "x\x7f"},
        {long_text, std::string(300, 'a')},
    };
    for (const Case& c : cases) {
        std::string buf = c.in;
        truncsp(buf.data());
        EXPECT_EQ(std::string(buf.c_str()), c.out) << printable(c.in);
    }
}

TEST(Ultoac, Table) {
    struct Case {
        uint32_t v;
        const char* s;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {123456, "123,456"},
                 {1234567, "1,234,567"},
                 {4294967295u, "4,294,967,295"}};
    for (const Case& c : cases) {
        char buf[16];
        EXPECT_STREQ(ultoac(c.v, buf), c.s);
    }
}

TEST(Ahtoul, Table) {
    struct Case {
        const char* s;
        uint32_t v;
    } cases[] = {{"3F8", 1016}, {"2f8 x", 760}, {"", 0}, {"7FFFFFFF", 0x7FFFFFFF}, {"G", 16}, {"10", 16}};
    for (const Case& c : cases) EXPECT_EQ(ahtoul(c.s), c.v) << c.s;
}

}  // namespace
