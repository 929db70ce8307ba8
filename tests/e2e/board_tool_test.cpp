// The sample board tool as a sysop runs it: init lays out only what is
// missing, --reset puts the samples back, --lower spells the host's tree in
// lower case, and run picks UTF-8 output from the locale.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/pty_session.h"

namespace {

namespace fs = std::filesystem;
using test::PtySession;

// Holds a fresh directory for one test and removes the whole tree when the test's scope ends, also
// when an ASSERT returns early.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
        // pointer to the literal.
        char tmpl[] = "/tmp/ckorval-boardtool-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() {
        // With an error_code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Runs the tool on a pseudo-terminal and returns its exit code. The output is copied only after
// the wait, and out may stay null when a test needs just the code.
int board(const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> argv{test::bin_path("board")};
    argv.insert(argv.end(), args.begin(), args.end());
    PtySession s(argv, "/");
    const int code = s.wait_exit(20000);
    if (out) *out = s.raw();
    return code;
}

// The board tool run in dir with its standard output and error kept apart.
struct Ran {
    // Stays -1 when the pipes cannot be made, which no test expects as an exit code.
    int code = -1;
    std::string out, err;
};
// Forks, points the child's two outputs at separate pipes, reads both to their end and only then
// reaps the child. The child changes to dir before execv, so a relative program path would be
// looked up from there.
Ran board_split(const std::string& dir, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    std::vector<std::string> argv{test::bin_path("board")};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves by _exit when a step fails, so that it neither flushes stdio buffers
        // copied from the parent nor runs the test program's exit handlers.
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        std::vector<char*> v;
        // The pointers lead into argv's own strings, which must stay unchanged until execv; the
        // list has to end with a null.
        for (std::string& a : argv) v.push_back(a.data());
        v.push_back(nullptr);
        execv(v[0], v.data());
        _exit(127);
    }
    // The parent must give up its write ends, or read would never see end of file and both drains
    // would hang.
    close(out[1]);
    close(err[1]);
    Ran r;
    auto drain = [](int fd, std::string* to) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) to->append(buf, static_cast<size_t>(n));
        close(fd);
    };
    // Both pipes are emptied at the same time. Read one after the other, a child that fills the
    // error pipe would block while the parent still waits for the end of standard output.
    std::thread errors(drain, err[0], &r.err);
    drain(out[0], &r.out);
    errors.join();
    int st = 0;
    waitpid(pid, &st, 0);
    // A child ended by a signal has no exit code and is reported as -1.
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Reads the bytes unchanged, CR LF included. A file that cannot be opened gives an empty string,
// not an error.
std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the whole file; the temporary stream closes at the end of the statement, so the next
// board run sees the bytes.
void spill(const std::string& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(BoardTool, InitKeepsWhatIsThereAndResetPutsTheSamplesBack) {
    TempDir t;
    const std::string b = t.path + "/b";
    ASSERT_EQ(board({"init", b}), 0);
    const std::string edited[] = {"/door/welcome.msg", "/door/KORVAL.CFG",    "/door/AMOUNT.1",
                                  "/node1/XTRN.DAT",   "/data/USER/NAME.DAT", "/door/SEND.EXE"};
    std::map<std::string, std::string> sample;
    for (const std::string& f : edited) {
        sample[f] = slurp(b + f);
        // An empty result would also mean a missing file, so this proves that init laid the sample
        // out before it is overwritten.
        ASSERT_FALSE(sample[f].empty()) << f;
        spill(b + f, "edited by the sysop\r\n");
    }
    ASSERT_EQ(board({"init", b}), 0);
    for (const std::string& f : edited) EXPECT_EQ(slurp(b + f), "edited by the sysop\r\n") << f;
    fs::remove(b + "/door/close.msg");
    ASSERT_EQ(board({"init", b}), 0);
    EXPECT_TRUE(fs::exists(b + "/door/close.msg")) << "what is missing is laid out again";
    ASSERT_EQ(board({"init", b, "--reset"}), 0);
    for (const std::string& f : edited) EXPECT_EQ(slurp(b + f), sample[f]) << f;
}

TEST(BoardTool, LowerSpellsEveryNameInLowerCaseAndInitKeepsToIt) {
    TempDir t;
    const std::string b = t.path + "/b";
    ASSERT_EQ(board({"init", b, "--lower"}), 0);
    // Run without --lower on purpose: a capital-letter sample laid out beside its lower-case twin
    // would be caught by the loop below.
    ASSERT_EQ(board({"init", b}), 0) << "a later init finds the lower-case names";
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(b)) {
        // The board's own path is cut off first, since the random part from mkdtemp may hold
        // capitals.
        const std::string rel = e.path().string().substr(b.size());
        for (char c : rel) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(c))) << rel;
        ++files;
    }
    // Keeps the loop from passing on a nearly empty tree; directories are counted as well.
    EXPECT_GT(files, 50u);
    for (const char* f : {"/node1/xtrn.dat", "/ctrl/node.dab", "/data/user/name.dat", "/data/mail.shd",
                          "/door/korval.cfg", "/door/amount.1", "/door/send.exe"})
        EXPECT_TRUE(fs::exists(b + f)) << f;
    EXPECT_NE(slurp(b + "/door/korval.cfg").find(b + "/data/mail\r\n"), std::string::npos);

    // The door runs on it, and the node is marked in use meanwhile.
    PtySession s({test::bin_path("board"), "run", b}, "/");
    // The prompt shows that the door is up, so the node's status byte is read while the session
    // lasts.
    ASSERT_TRUE(s.wait_text("Do you authorize")) << s.screen();
    EXPECT_EQ(slurp(b + "/ctrl/node.dab")[0], '\3') << "node 1 in use";
    // A hang-up ends the door as abandoned; the board outlives it and frees the node.
    s.hangup();
    EXPECT_EQ(s.wait_exit(60000), 1) << "the board tool did not end with the door after the hang-up";
    EXPECT_EQ(slurp(b + "/ctrl/node.dab")[0], '\0') << "node 1 freed";
}

// The welcome screen's double lines, code page 437 0xCD, arrive as U+2550
// in UTF-8 or as the byte itself.
TEST(BoardTool, RunChoosesUtf8FromTheLocale) {
    TempDir t;
    const std::string b = t.path + "/b";
    ASSERT_EQ(board({"init", b}), 0);
    // Without such a byte in the sample neither form could show up in the output, and the cases
    // would test nothing.
    ASSERT_NE(slurp(b + "/door/welcome.msg").find('\xCD'), std::string::npos) << "the sample screen has lines";
    struct Case {
        const char* lc_all;
        const char* lang;
        const char* flag;
        bool utf8;
    };
    // A non-empty LC_ALL outranks LANG, an empty one counts as unset, and a flag outranks both:
    // "C" over "en_CA.UTF-8" expects raw bytes, while LANG "C" with --utf8 expects UTF-8.
    const Case cases[] = {
        {"", "en_CA.UTF-8", nullptr, true},    {"", "C", nullptr, false},
        {"C.utf8", "C", nullptr, true},        {"C", "en_CA.UTF-8", nullptr, false},
        {"", "en_CA.UTF-8", "--cp437", false}, {"", "C", "--utf8", true},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{test::bin_path("board"), "run", b};
        if (c.flag) argv.push_back(c.flag);
        // LC_CTYPE and CKORVAL_UTF8 are passed empty so that the tester's own settings do not
        // decide the outcome.
        PtySession s(argv, "/", {{"LC_ALL", c.lc_all}, {"LC_CTYPE", ""}, {"LANG", c.lang}, {"CKORVAL_UTF8", ""}});
        s.wait_text("VERSION");
        s.settle();
        const bool utf8 = s.raw().find("\xE2\x95\x90") != std::string::npos;
        const bool raw = s.raw().find('\xCD') != std::string::npos;
        EXPECT_EQ(utf8, c.utf8) << c.lc_all << "|" << c.lang << "|" << (c.flag ? c.flag : "");
        // Together with the check above, exactly one of the two forms must appear, never a
        // mixture.
        EXPECT_EQ(raw, !c.utf8) << c.lc_all << "|" << c.lang;
        s.hangup();
        EXPECT_EQ(s.wait_exit(60000), 1) << "the board tool did not end with the door after the hang-up";
    }
}

// Options stand before or after the board's directory; a wrong use prints
// the usage once on standard error with exit code 2, --help once on
// standard output with exit code 0.
TEST(BoardTool, OptionsAnywhereAndTheUsageOnce) {
    TempDir t;
    const Ran help = board_split(t.path, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(count_of(help.out, "usage: board init"), 1u) << help.out;
    for (const std::vector<std::string>& asked : {std::vector<std::string>{"init", "--help"}, {"-h"}}) {
        const Ran r = board_split(t.path, asked);
        EXPECT_EQ(r.code, 0) << asked[0];
        EXPECT_EQ(r.out, help.out);
        EXPECT_EQ(r.err, "");
    }
    // In turn: no command, no directory, an unknown command, an unknown option, two directories,
    // an option without its value, and an argument too many.
    const std::vector<std::string> wrong[] = {
        {},
        {"init"},
        {"frobnicate"},
        {"init", "--bogus", t.path + "/x"},
        {"init", t.path + "/x", t.path + "/y"},
        {"run", "--node"},
        {"keydump", "extra"},
    };
    for (const std::vector<std::string>& args : wrong) {
        const Ran r = board_split(t.path, args);
        std::string shown;
        for (const std::string& a : args) shown += a + " ";
        EXPECT_EQ(r.code, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
        EXPECT_EQ(r.err, help.out) << shown;
    }
    // Two of the wrong calls name this directory, so the arguments must be refused before anything
    // is laid out.
    EXPECT_FALSE(fs::exists(t.path + "/x"));

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"init", "--lower", t.path + "/a"}, {"init", t.path + "/b", "--lower"}}) {
        const Ran r = board_split(t.path, args);
        EXPECT_EQ(r.code, 0) << r.err;
        // Picks whichever argument is the directory: with --lower at index 1 it is args[2],
        // otherwise args[1].
        const std::string b = args[1] == "--lower" ? args[2] : args[1];
        EXPECT_TRUE(fs::exists(b + "/node1/xtrn.dat")) << b;
        EXPECT_FALSE(fs::exists(b + "/node1/XTRN.DAT")) << b;
    }
    // The node option before the directory is taken: node 9 is not there.
    const Ran r = board_split(t.path, {"run", "--node", "9", t.path + "/a"});
    // The command line itself is well formed, hence 1 and not the usage error's 2; the board in /a
    // comes from the loop above.
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("has no node 9"), std::string::npos) << r.err;
}

}  // namespace
