// The sysop's switches run as the real program on the sample board:
// ckorval --check on a sound board, on each breakage it must name, and on a
// lower-case tree; ckorval --status on a day with a stored check, owed
// messages and a failed /M.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/process.h"
#include "tests/support/e2e_board.h"
#include "tests/support/session_script.h"
#include "tools/board_layout.h"

namespace {

namespace fs = std::filesystem;
using test::E2EBoard;
using test::PtySession;

// Everything of a tree that a change would show: each entry's type, mode,
// size, modification time and content.
std::map<std::string, std::string> snapshot(const std::string& root) {
    // The root has no entry of its own, but a file created or removed directly in it adds or drops
    // a key, so comparing two maps finds that too.
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // lstat describes a symbolic link itself, not what it points to. An entry that is gone by
        // now is passed over instead of ending the test.
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        // With nanoseconds in the value, a file rewritten with the same bytes still differs from
        // before. Access times are left out, because reading alone, which snapshot does itself, is
        // no change.
        std::string v = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode)) {
            std::ifstream f(e.path(), std::ios::binary);
            v += " " + std::string(std::istreambuf_iterator<char>(f), {});
        }
        tree[e.path().string()] = v;
    }
    return tree;
}

// The report's lines, without the terminal's CR.
std::vector<std::string> report_lines(const PtySession& s) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : s.raw()) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    // Text after the last newline counts as a line too, so nothing of a report that stops in
    // mid-line is lost.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// rfind from position 0 can match at the beginning of the line alone, so a line that mentions FAIL
// further on is not taken for a failure.
std::vector<std::string> failures(const PtySession& s) {
    std::vector<std::string> f;
    for (const std::string& l : report_lines(s))
        if (l.rfind("FAIL  ", 0) == 0) f.push_back(l);
    return f;
}

// --check on node 1 of the board, with the host's environment changed as given.
std::unique_ptr<PtySession> check(const E2EBoard& board,
                                  const std::vector<std::pair<std::string, std::string>>& change = {}) {
    // The map keeps one value for a name and the second loop wins: SBBSNNUM 2 in change replaces
    // the board's own value instead of standing beside it as a second entry.
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : board.env(1)) env[k] = v;
    for (const auto& [k, v] : change) env[k] = v;
    return std::make_unique<PtySession>(std::vector<std::string>{test::bin_path("ckorval"), "--check"}, board.door(),
                                        std::vector<std::pair<std::string, std::string>>(env.begin(), env.end()));
}

TEST(Check, SoundBoardIsAllOkAndNothingChanges) {
    E2EBoard board;
    // A status address handed over by the host: a session would read and
    // delete it; the check leaves it.
    board.write("node1/INTRSBBS.DAT", "760\r\n");
    // Taken after the address file is written, so the comparison below covers that file and does
    // not count the test's own write as a change.
    const auto before = snapshot(board.root);
    auto s = check(board);
    EXPECT_EQ(s->wait_exit(), 0) << s->raw();
    EXPECT_TRUE(failures(*s).empty()) << s->raw();
    for (const char* item :
         {"drop file XTRN.DAT", "NODE.DAB", "NAME.DAT", "INTRSBBS.DAT", "display files", "KORVAL.CFG", "message base",
          "door's directory", "amount file AMOUNT.1", "transmission program SEND.EXE", "new files"})
        EXPECT_NE(s->raw().find(std::string("ok    ") + item + ": "), std::string::npos) << item << "\n" << s->raw();
    EXPECT_NE(s->raw().find("A caller's session and /M would work here."), std::string::npos);
    EXPECT_EQ(snapshot(board.root), before) << "--check changed the board";

    // The node directory may be given on the command line instead.
    PtySession given({test::bin_path("ckorval"), "--check", board.node_dir(1)}, board.door(),
                     {{"SBBSNODE", ""}, {"SBBSNNUM", "1"}});
    // SBBSNODE is empty in this run and the next. The node directory as an argument is enough for
    // exit code 0; with neither, the program ends with 1 and shows how it is called.
    EXPECT_EQ(given.wait_exit(), 0) << given.raw();
    PtySession none({test::bin_path("ckorval"), "--check"}, board.door(), {{"SBBSNODE", ""}});
    EXPECT_EQ(none.wait_exit(), 1) << none.raw();
    EXPECT_NE(none.raw().find("--check [node directory]"), std::string::npos) << none.raw();
}

std::string drop_lines(int count, board::Terminal term = {}) {
    const std::string all = board::drop_file(board::sample_caller(1), 1, board::kNodes, term);
    size_t at = 0;
    for (int i = 0; i < count && at != std::string::npos; ++i) at = all.find('\n', at) + 1;
    return all.substr(0, at);
}

TEST(Check, EachBreakageIsNamed) {
    // One row of the table: breakage changes the files of a fresh board, env changes the
    // environment of that run, and a single FAIL line must hold both item and naming. Rows that
    // break the environment alone have a breakage that does nothing.
    struct Case {
        const char* what;
        std::function<void(const E2EBoard&)> breakage;
        std::vector<std::pair<std::string, std::string>> env;
        std::string item;    // the FAIL line's item
        std::string naming;  // and what it says
    };
    const std::string cfg_tail = "1\r\n\r\n\r\nShop\r\nF\r\nT\r\n";
    // The table's lambdas capture cfg by reference, so it has to be declared before the table and
    // live as long as the rows are run.
    auto cfg = [&](const std::string& first, const std::string& user, const E2EBoard& b) {
        b.write("door/KORVAL.CFG",
                first + "\r\n" + cfg_tail + user + "\r\n" + b.root + "/data/MAIL\r\nY\r\nEST\r\nY\r\n");
    };
    // Several rows keep apart causes that are easily confused: a file that is missing, a folder
    // under its name, and a file with bad content. Ten bytes of NODE.DAB are less than one 15-byte
    // record, hence the 0 node records.
    const Case cases[] = {
        {"a drop file cut short",
         [](const E2EBoard& b) { b.write("node1/XTRN.DAT", drop_lines(20)); },
         {},
         "drop file XTRN.DAT",
         "missing line 21, COM base address"},
        {"a plain terminal",
         [](const E2EBoard& b) {
             b.write("node1/XTRN.DAT", drop_lines(44, {'N', 24}));
         },
         {},
         "drop file XTRN.DAT",
         "line 10"},
        {"SBBSNNUM of another node",
         [](const E2EBoard&) {},
         {{"SBBSNNUM", "2"}},
         "drop file XTRN.DAT",
         "SBBSNNUM 2 is not line 8's node number 1"},
        {"no NODE.DAB",
         [](const E2EBoard& b) { fs::remove(b.root + "/ctrl/NODE.DAB"); },
         {},
         "NODE.DAB",
         "cannot be opened"},
        {"NODE.DAB without this node's record",
         [](const E2EBoard& b) { b.write("ctrl/NODE.DAB", std::string(10, '\0')); },
         {},
         "NODE.DAB",
         "holds 0 node records"},
        {"no NAME.DAT",
         [](const E2EBoard& b) { fs::remove(b.root + "/data/USER/NAME.DAT"); },
         {},
         "NAME.DAT",
         "cannot be read"},
        {"INTRSBBS.DAT a folder",
         [](const E2EBoard& b) { fs::create_directory(b.root + "/node1/INTRSBBS.DAT"); },
         {},
         "INTRSBBS.DAT",
         "not a readable file"},
        {"a display file missing",
         [](const E2EBoard& b) { fs::remove(b.door() + "/welcome.msg"); },
         {},
         "display files",
         "missing welcome.msg"},
        {"no KORVAL.CFG", [](const E2EBoard& b) { fs::remove(b.door() + "/KORVAL.CFG"); }, {}, "KORVAL.CFG", "missing"},
        {"a bad merchant ID", [&](const E2EBoard& b) { cfg("12-45", "1", b); }, {}, "KORVAL.CFG", "line 1"},
        {"a maintenance user not on the board",
         [&](const E2EBoard& b) { cfg("12345", "9", b); },
         {},
         "KORVAL.CFG",
         "line 8"},
        {"no message base",
         [](const E2EBoard& b) {
             // All five files go, which is the case of no base at all. The next row leaves them in
             // place and spoils one.
             for (const char* ext : {".SHD", ".SDT", ".SID", ".SDA", ".SHA"}) fs::remove(b.root + "/data/MAIL" + ext);
         },
         {},
         "message base",
         "no base at"},
        {"a damaged message base",
         [](const E2EBoard& b) { b.write("data/MAIL.SHD", std::string(300, '\xff')); },
         {},
         "message base",
         "not consistent"},
        {"a bad amount",
         [](const E2EBoard& b) { b.write("door/AMOUNT.1", "Membership\r\n0\r\nN\r\n"); },
         {},
         "amount file AMOUNT.1",
         "line 2"},
        {"AMOUNT.1 a folder",
         [](const E2EBoard& b) {
             // The file has to go first: a directory cannot be made under a name that a file
             // holds.
             fs::remove(b.door() + "/AMOUNT.1");
             fs::create_directory(b.door() + "/AMOUNT.1");
         },
         {},
         "amount file AMOUNT.1",
         "not a readable file"},
        {"no SEND.EXE",
         [](const E2EBoard& b) { fs::remove(b.door() + "/SEND.EXE"); },
         {},
         "transmission program SEND.EXE",
         "SEND.EXE not found in "},
        {"SEND.EXE not executable",
         [](const E2EBoard& b) { ::chmod((b.door() + "/SEND.EXE").c_str(), 0644); },
         {},
         "transmission program SEND.EXE",
         "not executable"},
        {"SEND.EXE a folder",
         [](const E2EBoard& b) {
             // A directory normally has execute bits of its own, so a test of the permission bits
             // alone would take this one for a program.
             fs::remove(b.door() + "/SEND.EXE");
             fs::create_directory(b.door() + "/SEND.EXE");
         },
         {},
         "transmission program SEND.EXE",
         "is not executable"},
        {"a time limit that is no number",
         [](const E2EBoard&) {},
         {{"CKORVAL_SEND_LIMIT", "15m"}},
         "transmission program SEND.EXE",
         "CKORVAL_SEND_LIMIT \"15m\""},
    };
    // A new board for each row keeps one breakage from showing up in the next. The breakage must
    // be in place before check starts the program.
    for (const Case& c : cases) {
        E2EBoard board;
        c.breakage(board);
        auto s = check(board, c.env);
        EXPECT_EQ(s->wait_exit(), 1) << c.what << "\n" << s->raw();
        bool named = false;
        for (const std::string& f : failures(*s))
            named = named || (f.rfind("FAIL  " + c.item + ": ", 0) == 0 && f.find(c.naming) != std::string::npos);
        EXPECT_TRUE(named) << c.what << ": no FAIL line for " << c.item << " saying " << c.naming << "\n" << s->raw();
        EXPECT_NE(s->raw().find("would not work"), std::string::npos) << c.what;
    }
}

TEST(Check, LowerCaseTree) {
    char tmpl[] = "/tmp/ckorval-lower-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable array, and root can be copied from
    // it only afterwards.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    ASSERT_EQ(plat::run_program({test::bin_path("board"), "init", root, "--lower"}), 0);
    // Stops the test if the tree did not come out in lower case, since the run below would then
    // prove nothing about finding files in another case.
    ASSERT_TRUE(fs::exists(root + "/node1/xtrn.dat"));
    const auto before = snapshot(root);
    PtySession s({test::bin_path("ckorval"), "--check"}, root + "/door",
                 {{"SBBSNODE", root + "/node1/"}, {"SBBSNNUM", "1"}});
    EXPECT_EQ(s.wait_exit(), 0) << s.raw();
    // The path leads from the node directory up and over to ctrl and ends in the name as it is on
    // disk, node.dab, though the item is still called NODE.DAB.
    EXPECT_NE(s.raw().find("ok    NODE.DAB: " + root + "/node1/../ctrl/node.dab"), std::string::npos) << s.raw();
    EXPECT_NE(s.raw().find("new files: would be created as"), std::string::npos) << s.raw();
    EXPECT_NE(s.raw().find("/data/msgs/0001.msg"), std::string::npos) << "a host file in the folder's case\n"
                                                                      << s.raw();
    // Compared before --status is run, so the result speaks for --check alone.
    EXPECT_EQ(snapshot(root), before);

    PtySession st({test::bin_path("ckorval"), "--status"}, root + "/door");
    EXPECT_EQ(st.wait_exit(), 0) << st.raw();
    EXPECT_NE(st.raw().find("Day: 0 checks stored"), std::string::npos) << st.raw();
    fs::remove_all(root);
}

// A caller pays while the message base is away, so the check is stored and
// both its messages are owed; then /M fails (refused: the merchant ID of
// KORVAL.CFG is no ID) and its report is owed too. --status shows the day,
// and again while another process holds the store lock.
TEST(Status, DayWithOwedMessagesAndAFailedRun) {
    E2EBoard board;
    // Paths are gathered first and renamed afterwards, because renaming inside the loop would
    // change the folder while it is being read.
    std::vector<fs::path> away;
    for (const auto& e : fs::directory_iterator(board.root + "/data"))
        if (e.path().stem() == "MAIL") away.push_back(e.path());
    for (const fs::path& p : away) fs::rename(p, p.string() + ".away");
    {
        auto session = board.start();
        ASSERT_EQ(test::pay_by_checking(*session), 0) << session->screen();
    }
    ASSERT_TRUE(board.exists("door/DAILY.DBF"));
    const std::string cfg = board.read("door/KORVAL.CFG");
    board.write("door/KORVAL.CFG", "12-45" + cfg.substr(cfg.find('\r')));
    auto m = board.start({"/M"});
    // The sysop at the screen is told the report cannot be posted either.
    for (int i = 0; i < 5 && m->running(); ++i)
        if (m->wait_text("[Hit a key]", 3000)) m->type("x");
    // Any exit code from 0 up will do; what matters is that the run has ended before its log is
    // read.
    ASSERT_GE(m->wait_exit(30000), 0) << m->screen();

    const std::string log = board.read("door/KORVAL.LOG");
    const size_t at = log.find("Placed the following order on :\x01y");
    ASSERT_NE(at, std::string::npos);
    // The text searched for is 33 characters long: 31 up to and including the colon, then the byte
    // 1 and the y. The 24 characters behind it are what the report must repeat as its first check.
    const std::string first = log.substr(at + 33, 24);
    auto s = board.start({"--status"});
    EXPECT_EQ(s->wait_exit(), 0) << s->raw();
    // One check stored and 23 left make a full day of 24.
    EXPECT_NE(s->raw().find("Day: 1 check stored, total $25.00, 23 left before the day is full"), std::string::npos)
        << s->raw();
    EXPECT_NE(s->raw().find("First check: " + first + "\r\n"), std::string::npos) << s->raw();
    // The check's purchase information and receipt, and the run's report.
    EXPECT_NE(s->raw().find("Owed to the message base: 3 messages\r\n"), std::string::npos) << s->raw();
    EXPECT_NE(s->raw().find(", failed\r\n"), std::string::npos) << s->raw();
    EXPECT_NE(s->raw().find("KORVAL.CFG line 1"), std::string::npos) << "the cause, as logged\n" << s->raw();
    EXPECT_NE(s->raw().find("Store lock: free"), std::string::npos) << s->raw();
    // The account number's last four digits are looked for on their own too, so a shortened number
    // would be found as well as the full one.
    for (const char* secret : {"99887766", "7766", "John", "Caller"})
        EXPECT_EQ(s->raw().find(secret), std::string::npos) << secret << "\n" << s->raw();

    // The lock belongs to this open file description, so a program that opens the file itself
    // meets it as a foreign lock. O_CLOEXEC keeps the started program from inheriting the
    // descriptor, and closing it at the end frees the lock.
    const int fd = ::open((board.door() + "/STORE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The zeroed fields put the lock at offset 0, and F_OFD_SETLK requires l_pid to be 0.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    // The lock stays held during this run: --status has to report it and still end with 0.
    auto j = board.start({"--status", "--json"});
    EXPECT_EQ(j->wait_exit(), 0) << j->raw();
    EXPECT_NE(j->raw().find("\"checks\":1,\"total\":\"25.00\",\"left\":23,"), std::string::npos) << j->raw();
    EXPECT_NE(j->raw().find("\"result\":\"failed\""), std::string::npos) << j->raw();
    EXPECT_NE(j->raw().find("\"owed_messages\":3,"), std::string::npos) << j->raw();
    // The closing brace is part of the match, so store_locked has to be the object's last field.
    EXPECT_NE(j->raw().find("\"store_locked\":true}"), std::string::npos) << j->raw();
    ::close(fd);
}

}  // namespace

namespace {

// --init-door fills a new door's directory, and in one that has display
// files (in any case) keeps every one of them as it is.
TEST(InitDoor, CopiesTheDefaultsWithoutOverwriting) {
    char tmpl[] = "/tmp/ckorval-init-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    // root exists and door does not, so the first run has to create the directory itself.
    const std::string root = tmpl, door = root + "/door";
    PtySession fresh({test::bin_path("ckorval"), "--init-door", door}, root);
    EXPECT_EQ(fresh.wait_exit(), 0) << fresh.raw();
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(door)) count += e.path().extension() == ".msg";
    EXPECT_EQ(count, 40u);
    EXPECT_TRUE(fs::exists(door + "/welcome.msg"));

    // The second run meets a display file under an upper-case name, one with changed text and one
    // that is missing. The braces close each stream, so the text is written out before the program
    // starts. Of the 40 files, states.msg alone is copied; the 39 kept include WELCOME.MSG.
    fs::remove(door + "/welcome.msg");
    { std::ofstream(door + "/WELCOME.MSG") << "the sysop's own welcome"; }
    { std::ofstream(door + "/close.msg", std::ios::trunc) << "the sysop's own close"; }
    fs::remove(door + "/states.msg");
    PtySession again({test::bin_path("ckorval"), "--init-door", door}, root);
    EXPECT_EQ(again.wait_exit(), 0) << again.raw();
    EXPECT_NE(again.raw().find("1 display files copied, 39 already there and kept"), std::string::npos) << again.raw();
    EXPECT_TRUE(fs::exists(door + "/states.msg"));
    // A welcome.msg beside WELCOME.MSG would mean that the upper-case file was not recognised as
    // the same display file.
    EXPECT_FALSE(fs::exists(door + "/welcome.msg"));
    std::ifstream w(door + "/WELCOME.MSG"), c(door + "/close.msg");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(w), {}), "the sysop's own welcome");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(c), {}), "the sysop's own close");

    // Here the parent directories are missing as well, and the program has to fail with 1 where a
    // single missing level was created above.
    PtySession nodir({test::bin_path("ckorval"), "--init-door", root + "/no/such/place"}, root);
    EXPECT_EQ(nodir.wait_exit(), 1) << nodir.raw();
    fs::remove_all(root);
}

// The transmission unit's --refuse-root: root is refused before anything
// of the door starts; any other user runs the door as without it.
TEST(RefuseRoot, RefusesRootOnly) {
    E2EBoard board;
    auto s = board.start({"--refuse-root", "/V"});
    // The program runs as the user of the test run, so one run covers one of the two branches.
    if (::geteuid() == 0) {
        EXPECT_EQ(s->wait_exit(), 1) << s->raw();
        EXPECT_NE(s->raw().find("refusing to run as root"), std::string::npos) << s->raw();
    } else {
        EXPECT_EQ(s->wait_exit(), 0) << s->raw();
    }
}

}  // namespace
