// Running programs.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
