// The transmission run holds the store lock only while it works, and a run
// without a terminal (a scheduler's) takes no pause at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/transmit_e2e.h"

namespace {

using Clock = std::chrono::steady_clock;
using test::E2EBoard;

// How long a node that wants the store lock waits, at the longest, while
// /M runs with an instant transmission program: another process takes and
// gives back the lock every few milliseconds, so each time /M holds it,
// that process's next wait lasts as long as /M's hold.
TEST(TransmitLock, HeldUnderASecond) {
    E2EBoard board;
    txe2e::lay_out_day(board);
    const int fd = ::open((board.door() + "/STORE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    std::atomic<long> longest_ms{0};
    std::thread other([&] {
        while (!done) {
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_len = 1;
            const auto asked = Clock::now();
            if (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) continue;
            const long waited = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
            if (waited > longest_ms) longest_ms = waited;
            fl.l_type = F_UNLCK;
            ::fcntl(fd, F_OFD_SETLK, &fl);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto run = board.start({"/M"});
    const int code = run->wait_exit(30000);
    done = true;
    other.join();
    ::close(fd);
    EXPECT_EQ(code, 0) << run->screen();
    EXPECT_TRUE(board.exists("outbox/C7412345.ZIP")) << run->screen();
    std::printf("[ figure   ] the longest wait for the store lock during /M: %ld ms\n", longest_ms.load());
    EXPECT_LT(longest_ms.load(), 1000) << "a node waited that long for the store lock";
}

// The door run as a scheduler runs it: no terminal on standard input, its
// output into a file.
TEST(TransmitLock, WithoutATerminalNoPauseIsTaken) {
    E2EBoard board;
    txe2e::lay_out_day(board);
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open((board.root + "/run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || ::chdir(board.door().c_str()) != 0) ::_exit(120);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        for (const auto& [name, value] : board.env()) ::setenv(name.c_str(), value.c_str(), 1);
        const std::string door = std::string(CKORVAL_BIN_DIR) + "/ckorval";
        ::execl(door.c_str(), door.c_str(), "/M", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto took = Clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << board.read("run.out");
    EXPECT_TRUE(board.exists("outbox/C7412345.ZIP")) << board.read("run.out");
    std::printf("[ figure   ] /M without a terminal: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::seconds(4)) << board.read("run.out");
}

}  // namespace
