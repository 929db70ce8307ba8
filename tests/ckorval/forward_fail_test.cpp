// Every failure line of the posting procedure: what the caller sees, that
// the receipt is not tried, that no lock stays held, and that reserved data
// blocks are given back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ckorval/forward.h"
#include "mblib/mbvars.h"
#include "platform/share.h"
#include "tests/ckorval/forward_fixture.h"
#include "tests/platform/other_process.h"

namespace {

// Another node's process holding the base's header lock (bytes 0 to 31 of
// .SHD) until the test ends.
std::unique_ptr<test::OtherProcess> hold_header_lock(const std::string& path) {
    return std::make_unique<test::OtherProcess>([path] {
        int fd = plat::share_open(path, O_RDWR, plat::Share::DenyNone);
        if (fd >= 0 && !plat::lock_range(fd, 0, 32)) return -1;
        return fd;
    });
}

using test::printable;

// What one forwarding attempt left behind.
struct Outcome {
    int result = -1;
    std::string screen;
};

Outcome forward_here(fwdtest::Board& b) {
    Outcome o;
    o.result = forward_to_sub();
    o.screen = b.term.output;
    return o;
}

// Runs the forwarding in a child process whose files may not grow beyond
// limit bytes (writes past it fail instead of raising a signal), so that
// an allocation or a text write fails for real.
Outcome forward_with_file_limit(fwdtest::Board& b, rlim_t limit) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        const char result = static_cast<char>(forward_to_sub());
        std::string msg = std::string(1, result) + b.term.output;
        for (size_t done = 0; done < msg.size();) {
            ssize_t n = ::write(fds[1], msg.data() + done, msg.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    if (!got.empty()) {
        o.result = got[0];
        o.screen = got.substr(1);
    }
    return o;
}

std::string entries(size_t n, uint16_t value) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    return s;
}

int open_denying_all(const std::string& path) { return plat::share_open(path, O_RDWR | O_CREAT, plat::Share::DenyAll); }

TEST(PostingFailure, EachLineShownNoLockLeftNoReceiptTried) {
    struct Case {
        const char* name;
        bool mail;
        uint16_t flags;
        std::string line;  // the failure line, or its beginning
        uint64_t min_wait_ms;
        // Prepares the base; may return another process holding a file.
        std::function<std::unique_ptr<test::OtherProcess>(fwdtest::Board&)> setup;
        rlim_t file_limit;  // 0: none
        std::function<void(fwdtest::Board&)> check;
    };
    const Case cases[] = {
        {"wrong id", true, 0, "mb_open returned -2\n", 1900,
         [](fwdtest::Board& b) {
             std::string shd = b.bytes(".SHD");
             shd[0] = 'X';
             b.write(".SHD", shd);
             return nullptr;
         },
         0, nullptr},
        {"header lock held throughout", true, 0, "mb_open returned -1\n", 11900,
         [](fwdtest::Board& b) { return hold_header_lock(b.file(".SHD")); }, 0, nullptr},
        {"header lock held, empty header file", true, 0, "mb_lockmbhdr returned -1\n", 11900,
         [](fwdtest::Board& b) {
             // An empty .SHD is opened without the header check, so the
             // wait for the lock is the posting's own.
             b.write(".SHD", "");
             return hold_header_lock(b.file(".SHD"));
         },
         0, nullptr},
        {"status cut short", false, 0, "mb_getstatus returned 1\n", 1900,
         [](fwdtest::Board& b) {
             b.write(".SHD", b.bytes(".SHD").substr(0, 20));
             return nullptr;
         },
         0, nullptr},
        {"data allocation file held", false, 0, "mb_open_da returned -2\n", 11900,
         [](fwdtest::Board& b) {
             const std::string path = b.file(".SDA");
             return std::make_unique<test::OtherProcess>([path] { return open_denying_all(path); });
         },
         0, nullptr},
        {"header allocation file held", false, 0, "mb_addmsghdr returned -2\n", 11900,
         [](fwdtest::Board& b) {
             const std::string path = b.file(".SHA");
             return std::make_unique<test::OtherProcess>([path] { return open_denying_all(path); });
         },
         0,
         [](fwdtest::Board& b) {
             // The text's blocks are free again; no message was counted.
             const std::string sda = b.bytes(".SDA");
             EXPECT_EQ(sda, std::string(sda.size(), '\0'));
             EXPECT_FALSE(sda.empty());
             EXPECT_TRUE(fwdtest::read_base(b.base).empty());
         }},
        {"allocation fails", false, 0, "mb_allocdat returned -1\n", 1900,
         [](fwdtest::Board& b) {
             b.write(".SDA", entries(4096, 1));  // every block taken
             return nullptr;
         },
         8192, [](fwdtest::Board& b) { EXPECT_EQ(b.bytes(".SDA"), entries(4096, 1)); }},
        {"direct allocation fails", false, 2, "mb_hallocdat returned -1\n", 1900,
         [](fwdtest::Board& b) {
             // A sparse .SDT whose end lies beyond the last 32-bit block.
             EXPECT_EQ(::truncate(b.file(".SDT").c_str(), 0xFFFFFF01), 0);
             return nullptr;
         },
         0,
         [](fwdtest::Board& b) {
             EXPECT_EQ(::truncate(b.file(".SDT").c_str(), 0), 0);
             EXPECT_TRUE(fwdtest::read_base(b.base).empty());
         }},
        {"text write fails, reuse mode", false, 0, "write_text returned ", 1900,
         [](fwdtest::Board& b) {
             b.write(".SDA", entries(255, 1));  // the text lands at 65280
             return nullptr;
         },
         65536,
         [](fwdtest::Board& b) {
             // The blocks reserved for the text are given back.
             const std::string sda = b.bytes(".SDA");
             ASSERT_GT(sda.size(), 2 * 255u);
             EXPECT_EQ(sda.substr(0, 2 * 255), entries(255, 1));
             EXPECT_EQ(sda.substr(2 * 255), std::string(sda.size() - 2 * 255, '\0'));
             EXPECT_TRUE(fwdtest::read_base(b.base).empty());
         }},
        {"text write fails, direct mode", false, 2, "write_text returned ", 1900,
         [](fwdtest::Board& b) {
             b.write(".SDT", std::string(65280, 'z'));
             return nullptr;
         },
         65536,
         [](fwdtest::Board& b) {
             EXPECT_FALSE(b.exists(".SDA"));
             EXPECT_TRUE(fwdtest::read_base(b.base).empty());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fwdtest::Board b(c.mail, c.flags);
        auto other = c.setup(b);
        if (other) {
            ASSERT_TRUE(other->opened());
        }
        const uint64_t start = b.term.time_ms;
        const Outcome o = c.file_limit ? forward_with_file_limit(b, c.file_limit) : forward_here(b);
        if (other) other->release();
        EXPECT_EQ(o.result, 1);
        const std::string screen = printable(o.screen);
        const size_t at = o.screen.find(c.line);
        EXPECT_NE(at, std::string::npos) << screen;
        if (at != std::string::npos) {
            // The line ends the screen: the receipt is not tried.
            const size_t end = o.screen.find('\n', at);
            EXPECT_EQ(end, o.screen.size() - 1) << screen;
        }
        EXPECT_EQ(screen.find("receipt"), std::string::npos) << screen;
        if (!c.file_limit) {
            EXPECT_GE(b.term.time_ms - start, c.min_wait_ms);
            EXPECT_EQ(shd_fp, nullptr);
            EXPECT_EQ(sda_fp, nullptr);
            EXPECT_EQ(sha_fp, nullptr);
        }
        EXPECT_TRUE(fwdtest::header_lock_free(b.base));
        if (c.check) c.check(b);
    }
}

// A missing base is named as configured, a key is awaited, nothing is
// created, and the library is never asked to open it.
TEST(PostingFailure, MissingBaseWaitsForAKeyAndCreatesNothing) {
    fwdtest::Board b(true, 0);
    for (const char* ext : {".SHD", ".SDT", ".SID"}) ::unlink(b.file(ext).c_str());
    b.term.type("x");
    testing::internal::CaptureStderr();
    EXPECT_EQ(forward_to_sub(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string screen = printable(b.term.output);
    EXPECT_NE(screen.find("..\\DATA\\MAIL doesn't exist\\n"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("receipt"), std::string::npos) << screen;
    EXPECT_EQ(b.term.read_key(), -1) << "the key was taken by the pause";
    for (const char* ext : {".SHD", ".SDT", ".SID", ".SDA", ".SHA"}) EXPECT_FALSE(b.exists(ext)) << ext;
}

// A base that exists announces itself on the standard error stream.
TEST(PostingFailure, OpeningNamedOnStandardError) {
    fwdtest::Board b(true, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(forward_to_sub(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Opening ..\\DATA\\MAIL\nOpening ..\\DATA\\MAIL\n");
}

}  // namespace
