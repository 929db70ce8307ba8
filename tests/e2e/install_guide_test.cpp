// docs/INSTALL.md's last section, "Trying it from an empty folder", done
// step by step on a lower-case tree: the install, the host's files, /C
// with a new base, a caller's session, and the transmission run as cron
// starts it. The drop file and the amount file are taken from the guide
// itself, so the guide and this test cannot drift apart.
#include <gtest/gtest.h>

#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "mblib/mbopen.h"
#include "mblib/mbvars.h"
#include "tests/support/pty_session.h"
#include "tests/support/session_script.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test::answer;
using test::PtySession;

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The lines of the guide's block marked "```text file=<name>", each ended
// by LF as a sysop copying it would write them.
std::string guide_file(const std::string& name) {
    std::istringstream guide(slurp(std::string(CKORVAL_SOURCE_DIR) + "/docs/INSTALL.md"));
    std::string line, out;
    bool in = false;
    while (std::getline(guide, line)) {
        if (!in && line == "```text file=" + name) {
            in = true;
        } else if (in && line == "```") {
            return out;
        } else if (in) {
            out += line + "\n";
        }
    }
    ADD_FAILURE() << "the guide has no block for " << name;
    return {};
}

// The guide's trial: the lines of its last section.
std::string guide_trial() {
    const std::string guide = slurp(std::string(CKORVAL_SOURCE_DIR) + "/docs/INSTALL.md");
    const size_t at = guide.find("## Trying it from an empty folder");
    return at == std::string::npos ? "" : guide.substr(at);
}

// Every file of the source tree S that the trial's commands use after its
// own build lies in that build's directory (the one step 1 names with -B),
// where this suite's build has made it; the trial names no other build.
TEST(InstallGuide, TrialUsesWhatItsOwnBuildMakes) {
    const std::string trial = guide_trial();
    const std::regex build_dir(R"re(-B (S/[A-Za-z0-9_.-]+))re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(trial, m, build_dir)) << "no build in the trial";
    const std::string dir = m[1].str() + "/";
    const std::regex path(R"re(S/[A-Za-z0-9_./-]+)re");
    int used = 0;
    for (std::sregex_iterator p(trial.begin(), trial.end(), path), end; p != end; ++p) {
        const std::string name = p->str();
        if (name + "/" == dir || name.rfind("S/build", 0) != 0) continue;
        EXPECT_EQ(name.rfind(dir, 0), 0u) << name << " is not made by the trial's build " << dir;
        if (name.rfind(dir, 0) == 0) {
            EXPECT_TRUE(fs::exists(std::string(CKORVAL_BIN_DIR) + "/../" + name.substr(dir.size()))) << name;
        }
        ++used;
    }
    EXPECT_GT(used, 0) << "the trial uses nothing of its build";
}

// Runs a program with its argument vector (no shell), the environment
// given added, standard input from /dev/null and output to out_file.
int run(const std::vector<std::string>& argv, const std::string& dir, const std::vector<std::string>& env_add = {},
        const std::string& out_file = "/dev/null") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.insert(env.end(), env_add.begin(), env_add.end());
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cargv.push_back(nullptr);
    cenv.push_back(nullptr);
    const std::string cwd = fs::current_path();
    fs::current_path(dir);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid;
    const int r = posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    fs::current_path(cwd);
    if (r != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int base_messages(const std::string& base) {
    std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
    if (mb_open(2) != 0) return -1;
    base_status_rec st{};
    const int r = mb_getstatus(st);
    mb_close();
    return r == 0 ? static_cast<int>(st.message_count) : -1;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct EmptyFolder {
    std::string path;
    EmptyFolder() {
        char tmpl[] = "/tmp/ckorval-guide-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~EmptyFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TEST(InstallGuide, FromAnEmptyFolderToACallersCheckAndATransmission) {
    EmptyFolder folder;
    const std::string B = folder.path;
    const std::string door = B + "/doors/ckorval";

    // 1. Install (the build is the one the tests run from).
    ASSERT_EQ(run({CKORVAL_CMAKE_COMMAND, "--install", std::string(CKORVAL_BIN_DIR) + "/..", "--prefix", B + "/opt"}, B,
                  {}, B + "/install.out"),
              0)
        << slurp(B + "/install.out");
    const std::string ckorval = B + "/opt/bin/ckorval";
    ASSERT_TRUE(fs::exists(ckorval));

    // 2. The host's tree, in lower case.
    for (const char* d : {"node1", "ctrl", "data/user", "data/msgs", "doors/ckorval"})
        fs::create_directories(B + "/" + d);
    std::ofstream(B + "/ctrl/node.dab", std::ios::binary) << std::string(30, '\0');
    {
        std::ofstream names(B + "/data/user/name.dat", std::ios::binary);
        for (std::string n : {"The Sysop", "John Caller"}) {
            n.resize(25, ' ');
            names << n << "\r\n";
        }
    }
    std::ofstream(B + "/node1/xtrn.dat", std::ios::binary) << guide_file("node1/xtrn.dat");

    // 3. The door's directory.
    for (const auto& e : fs::directory_iterator(B + "/opt/share/ckorval/display"))
        fs::copy_file(e.path(), door + "/" + e.path().filename().string());
    fs::copy_file(std::string(CKORVAL_BIN_DIR) + "/sendquv", door + "/send.exe");
    std::ofstream(door + "/amount.1", std::ios::binary) << guide_file("doors/ckorval/amount.1");

    const std::vector<std::pair<std::string, std::string>> env = {{"SBBSNODE", B + "/node1/"},
                                                                  {"SBBSNNUM", "1"},
                                                                  {"TERM", "ansi"},
                                                                  {"CKORVAL_SEND", ""}};

    // 4. /C, creating the base. With no KORVAL.CFG yet the dialogue runs
    // twice; the second pass offers the first one's answers.
    {
        PtySession s({ckorval, "/C"}, door, env);
        answer(s, "this File Will be Created NOW", " ");
        const bool first = true;
        for (bool pass : {first, !first}) {
            auto say = [&](const char* prompt, const std::string& keys, const std::string& again = "\r") {
                answer(s, prompt, pass ? keys : again);
            };
            say("Assigned by QUV:", "12345\r");
            say("Is this a production account", "N");
            say("Is This Correct", "Y");
            say("Enter your SUB ID Code Here", "\r");
            say("Enter your WA ID here", "\r");
            say("Is This Correct", "Y");
            say("appear on checks", "Maple Leaf BBS\r");
            say("Is This Correct", "Y");
            say("Check Guarantee Option", "N\r");
            say("Check Verify for your", "Y\r");
            say("Is This Correct", "Y");
            say("Maintenance USER Number: #", "1\r");
            say("NO EXTENTIONS", B + "/data/mail\r");
            if (pass) answer(s, "Create a new, empty message base there", "Y");
            say("Is this the E-mail message Base.", "Y");
            say("Enter Your Time Zone:", "EST\r");
            say("Are you a Canadian SYSOP.", "Y");
            if (HasFatalFailure()) return;
        }
        answer(s, "Configuration has been saved.", " ");
        ASSERT_EQ(s.wait_exit(), 0) << s.screen();
    }
    EXPECT_NE(slurp(door + "/KORVAL.CFG").find(upper(B + "/data/mail") + "\r\n"), std::string::npos);
    ASSERT_EQ(base_messages(B + "/data/mail"), 0);

    // 5. A caller pays by check.
    {
        PtySession s({ckorval}, door, env);
        ASSERT_EQ(test::pay_by_checking(s), 0) << s.screen();
    }
    EXPECT_TRUE(fs::exists(door + "/DAILY.DBF"));
    EXPECT_EQ(base_messages(B + "/data/mail"), 2) << "purchase information and receipt";

    // 6. The transmission, as cron runs it.
    ASSERT_EQ(run({ckorval, "/M"}, door, {"SBBSNODE=" + B + "/node1/", "SBBSNNUM=1", "CKORVAL_SEND="},
                  door + "/transmit.out"),
              0)
        << slurp(door + "/transmit.out");
    EXPECT_FALSE(fs::exists(door + "/DAILY.DBF"));
    EXPECT_NE(slurp(door + "/QUVSEND.LOG").find("Transactions Sent----------[1]"), std::string::npos);
    size_t archives = 0;
    for (const auto& e : fs::directory_iterator(B + "/doors/outbox")) archives += e.path().extension() == ".ZIP";
    EXPECT_EQ(archives, 1u);
    EXPECT_EQ(base_messages(B + "/data/mail"), 3) << "the success report";

    // The host's tree kept its lower-case spelling throughout.
    for (const char* d : {"/node1", "/ctrl", "/data"})
        for (const auto& e : fs::recursive_directory_iterator(B + d)) {
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name, [&] {
                std::string l = name;
                for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return l;
            }()) << e.path();
        }
}

}  // namespace
