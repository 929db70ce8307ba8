// Running programs.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "platform/process.h"
#include "platform/terminal.h"

namespace {

namespace fs = std::filesystem;

TEST(RunProgram, ExitStatusOrMinusOne) {
    EXPECT_EQ(plat::run_program({"/bin/true"}), 0);
    EXPECT_EQ(plat::run_program({"/bin/sh", "-c", "exit 5"}), 5);
    EXPECT_EQ(plat::run_program({"/nonexistent/program"}), -1);
    EXPECT_EQ(plat::run_program({}), -1);
}

TEST(RunProgram, AnIgnoredSigpipeIsNotHandedOn) {
    struct sigaction ignore {
    }, old{};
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

namespace {

// A directory with a script that starts descendants and writes their pids
// into files, each on a line: one in the background, one that ignores
// SIGTERM, one in a session of its own (setsid).
class Descendants : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("ckorval-desc" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string script(const std::string& tail) {
        const std::string path = dir + "/send.sh";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "sleep 60 & echo $! >> " << dir << "/pids\n"
                            << "(trap '' TERM; exec sleep 60) & echo $! >> " << dir << "/pids\n"
                            << "setsid sleep 60 & echo $! >> " << dir << "/pids\n"
                            << tail << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::vector<pid_t> pids() {
        std::vector<pid_t> out;
        std::ifstream in(dir + "/pids");
        for (long p; in >> p;) out.push_back(static_cast<pid_t>(p));
        return out;
    }
};

// Whatever the program leaves behind (a child of its own, one that ignores
// SIGTERM, one in a session of its own) is ended and reaped before the run
// returns, whether the program ran past its limit or ended at once.
TEST_F(Descendants, NoneOutliveTheRun) {
    struct Case {
        const char* tail;
        int status;
        bool stopped;
    } cases[] = {{"sleep 60", -1, true}, {"exit 0", 0, false}, {"exit 3", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        fs::remove(dir + "/pids");
        const plat::ProgramEnd end = plat::run_program_limited({script(c.tail)}, 1);
        EXPECT_TRUE(end.started);
        EXPECT_EQ(end.status, c.status);
        EXPECT_EQ(end.stopped, c.stopped);
        const std::vector<pid_t> left = pids();
        ASSERT_EQ(left.size(), 3u);
        for (pid_t p : left) EXPECT_TRUE(::kill(p, 0) != 0 && errno == ESRCH) << "process " << p << " is left";
    }
}

// The program's standard output and error reach the door's output through
// the door, and its standard input is not the caller's.
TEST_F(Descendants, OutputIsRelayedAndInputIsNotTheCallers) {
    struct Capture : plat::OutputSink {
        std::string bytes;
        void write(const char* data, size_t len) override { bytes.append(data, len); }
    } sink;
    plat::set_output(&sink);
    const plat::ProgramEnd end = plat::run_program_limited(
        {"/bin/sh", "-c", "echo out; echo err >&2; if read x; then echo read; else echo eof; fi"}, 10);
    plat::set_output(nullptr);
    EXPECT_EQ(end.status, 0);
    EXPECT_NE(sink.bytes.find("out\n"), std::string::npos) << sink.bytes;
    EXPECT_NE(sink.bytes.find("err\n"), std::string::npos) << sink.bytes;
    EXPECT_NE(sink.bytes.find("eof\n"), std::string::npos) << sink.bytes;
}

}  // namespace
