// Running programs and replacing whole files safely.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "platform/process.h"
#include "platform/sysio.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(RunProgram, ExitStatusOrMinusOne) {
    EXPECT_EQ(plat::run_program({"/bin/true"}), 0);
    EXPECT_EQ(plat::run_program({"/bin/sh", "-c", "exit 5"}), 5);
    EXPECT_EQ(plat::run_program({"/nonexistent/program"}), -1);
    EXPECT_EQ(plat::run_program({}), -1);
}

TEST(RunProgram, AnIgnoredSigpipeIsNotHandedOn) {
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old);
    // A program whose SIGPIPE is left ignored would outlive the signal.
    EXPECT_EQ(plat::run_program({"/bin/sh", "-c", "kill -PIPE $$; exit 0"}), -1);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(RunProgram, ArgumentsReachTheProgramUnchanged) {
    // A name with shell characters is one argument, never a command line.
    std::string dir = fs::temp_directory_path() / "ckorval-args";
    fs::create_directories(dir);
    std::string odd = dir + "/a; touch pwned $(id)";
    EXPECT_EQ(plat::run_program({"/usr/bin/touch", odd}), 0);
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists("pwned"));
    fs::remove_all(dir);
}

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        path = (fs::temp_directory_path() / ("ckorval-atomic-" + std::to_string(getpid()))).string();
        std::ofstream(path) << "old";
    }
    void TearDown() override {
        plat::reset_sys();
        fs::remove(path);
    }
    std::string path;
};

TEST_F(AtomicWrite, ReplacesTheFileWithOwnerOnlyRights) {
    fs::remove(path);
    ASSERT_TRUE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AtomicWrite, ALeftoverTemporaryFileLendsNoRights) {
    const std::string tmp = path + ".tmp" + std::to_string(getpid());
    std::ofstream(tmp) << "leftover";
    ASSERT_EQ(chmod(tmp.c_str(), 0644), 0);
    ASSERT_TRUE(plat::write_file_atomic(path, "new", 3));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(path), "new");
}

TEST_F(AtomicWrite, AFailureAtAnyStepKeepsTheOldContent) {
    plat::sys().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_FALSE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "old");
    plat::reset_sys();

    plat::sys().fsync = [](int) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "old");
    plat::reset_sys();

    plat::sys().rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "old");

    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(fs::path(path).parent_path()))
        EXPECT_EQ(e.path().string().find(path + ".tmp"), std::string::npos);
}

}  // namespace
