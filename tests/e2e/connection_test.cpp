// The caller's connection as hosts on Linux hand it to doors: a
// pseudo-terminal, a pipe or a socket; and the code page 437 translation.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/e2e_board.h"

namespace {

using test::E2EBoard;

// Runs the door with a socket as standard input and output.
struct SocketDoor {
    pid_t pid = -1;
    int fd = -1;
    std::string got;

    explicit SocketDoor(const E2EBoard& board) {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        pid = fork();
        if (pid == 0) {
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            close(sv[0]);
            close(sv[1]);
            if (chdir(board.door().c_str()) != 0) _exit(126);
            for (auto& [k, v] : board.env()) setenv(k.c_str(), v.c_str(), 1);
            std::string bin = test::bin_path("ckorval");
            execl(bin.c_str(), bin.c_str(), nullptr);
            _exit(127);
        }
        close(sv[1]);
        fd = sv[0];
    }
    ~SocketDoor() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    bool wait_for(const std::string& text, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) return false;
                got.append(buf, static_cast<size_t>(n));
            }
        }
        return true;
    }
    int wait_exit() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST(Connection, SocketWorksAndItsCloseIsAHangup) {
    E2EBoard board;
    SocketDoor door(board);
    ASSERT_TRUE(door.wait_for("(y/N) ?"));
    shutdown(door.fd, SHUT_WR);  // the caller is gone, no check stored
    EXPECT_EQ(door.wait_exit(), 1);
}

TEST(Connection, SocketKeysAreAnswers) {
    E2EBoard board;
    SocketDoor door(board);
    ASSERT_TRUE(door.wait_for("(y/N) ?"));
    ASSERT_EQ(write(door.fd, "n", 1), 1);
    ASSERT_TRUE(door.wait_for("[Hit a key]"));  // No abandons the session
    ASSERT_EQ(write(door.fd, "x", 1), 1);
    EXPECT_EQ(door.wait_exit(), 1);
}

// A host event may start a mode with no keys to give (standard input at its
// end): the output still reaches standard output.
TEST(Connection, OutputGoesOnWhenInputHasEnded) {
    E2EBoard board;
    board.write("door/KORVAL.LOG", "a logged transaction\r\n");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        close(out[0]);
        if (chdir(board.door().c_str()) != 0) _exit(126);
        for (auto& [k, v] : board.env()) setenv(k.c_str(), v.c_str(), 1);
        std::string bin = test::bin_path("ckorval");
        execl(bin.c_str(), bin.c_str(), "/V", nullptr);
        _exit(127);
    }
    close(out[1]);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(got.find("a logged transaction"), std::string::npos) << got;
}

TEST(Connection, CodePage437AsUtf8OnRequest) {
    E2EBoard board;
    auto plain = board.start();
    ASSERT_TRUE(plain->wait_text("(y/N) ?"));
    EXPECT_NE(plain->raw().find("\xC9\xCD\xCD"), std::string::npos);  // box corner and line

    auto utf8 = board.start({}, 1, {{"CKORVAL_UTF8", "1"}});
    ASSERT_TRUE(utf8->wait_for([&] { return utf8->raw().find("(y/N) ?") != std::string::npos; }));
    EXPECT_NE(utf8->raw().find("\xE2\x95\x94\xE2\x95\x90"), std::string::npos);  // the same in UTF-8
    EXPECT_EQ(utf8->raw().find("\xC9\xCD"), std::string::npos);
}

}  // namespace
