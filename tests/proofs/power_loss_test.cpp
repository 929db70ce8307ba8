// Power lost at any moment: a caller's session is run with every change it
// makes to its files recorded (tests/support/crash_replay.h), and each state
// the disk may hold after a power loss during it is judged from outside:
// the day's file is the old day or the new one, whole; the base passes its
// consistency check; a stored check has its two messages in the base.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mblib/mbcheck.h"
#include "mblib/mblib.h"
#include "platform/safefile.h"
#include "platform/sysio.h"
#include "tests/proofs/proof_support.h"
#include "tests/support/crash_replay.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDay = "door/DAILY.DBF";
constexpr const char* kBase = "data/MAIL";

// The messages of the base at path that read back whole.
unsigned readable_messages(const std::string& path) {
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    unsigned n = 0;
    if (mb_open(10) != 0) return 0;
    for (uint32_t i = 0;; ++i) {
        mb_message msg{};
        msg.index_pos = i;
        if (mb_getmsgidx(msg) != 0 || mb_getmsghdr(msg) != 0) break;
        std::string text;
        if (mb_getmsgtxt(msg, text) == 0) ++n;
        mb_freemsgmem(msg);
    }
    mb_close();
    return n;
}

// A folder of its own for the crash states, removed at the end.
struct Scratch {
    std::string dir;
    Scratch() {
        char pattern[] = "/tmp/ckorval-powerloss-XXXXXX";
        dir = ::mkdtemp(pattern) ? pattern : "";
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// What a recorded run leaves to judge.
struct Recorded {
    crash::Tree before, after;
    std::vector<crash::Op> ops;
};

// Runs a caller's session that stores the check given, recorded.
Recorded record_session(const test::E2EBoard& board, const std::string& log, const std::string& check) {
    Recorded r;
    r.before = crash::snapshot(board.root);
    auto s = proof::start_program(board, "fault_door", 1, {{"CKORVAL_FAULT", "record:" + log}});
    const auto steps = proof::checking_steps(check);
    EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
    EXPECT_EQ(proof::finish(*s), 0) << s->screen();
    r.after = crash::snapshot(board.root);
    std::string error;
    EXPECT_TRUE(crash::read_log(log, &r.ops, &error)) << error;
    return r;
}

// The files in which the replayed end of a run and the disk after it
// differ: empty when the record accounts for every byte the run wrote.
std::string unseen(const crash::State& replayed, const crash::State& real) {
    std::string names;
    for (const auto& [name, bytes] : real.changed) {
        auto it = replayed.changed.find(name);
        if (it == replayed.changed.end() || it->second != bytes) names += " " + name;
    }
    for (const auto& [name, bytes] : replayed.changed)
        if (!real.changed.count(name)) names += " " + name;
    if (real.removed != replayed.removed) names += " (removals)";
    return names;
}

// The model itself, on changes this test makes through the table: writes to
// two files that were not synced land in either order, those of one file
// in order; a file synced is never lost again; a new file's name lasts only
// once its folder is synced.
TEST(PowerLoss, UnsyncedChangesLandInEveryOrderAcrossFilesAndInOrderWithinOne) {
    Scratch files, logs, states;
    proof::spit(files.dir + "/x", "x0");
    proof::spit(files.dir + "/y", "ab");
    const crash::Tree before = crash::snapshot(files.dir);
    ASSERT_TRUE(crash::start_recording(logs.dir + "/changes"));
    plat::SysCalls& sys = plat::sys();
    const int x = ::open((files.dir + "/x").c_str(), O_RDWR | O_CLOEXEC);
    const int y = ::open((files.dir + "/y").c_str(), O_RDWR | O_CLOEXEC);
    const int c = sys.open((files.dir + "/c").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool made = x >= 0 && y >= 0 && c >= 0 && sys.pwrite(x, "x1", 2, 0) == 2 && sys.pwrite(y, "1", 1, 0) == 1 &&
                      sys.pwrite(y, "2", 1, 1) == 1 && sys.fsync(x) == 0 && sys.pwrite(c, "c1", 2, 0) == 2 &&
                      sys.fsync(c) == 0 && plat::sync_folder_of(files.dir + "/c");
    crash::stop_recording();
    for (int fd : {x, y, c}) ::close(fd);
    ASSERT_TRUE(made);
    std::vector<crash::Op> ops;
    std::string error;
    ASSERT_TRUE(crash::read_log(logs.dir + "/changes", &ops, &error)) << error;

    std::set<std::string> seen;  // "x y c" of each state, "-" for a missing c
    const crash::Replay r = crash::replay(before, files.dir, ops, states.dir, [&](const std::string& dir, const crash::State&) {
        const std::string cf = fs::exists(dir + "/c") ? proof::slurp(dir + "/c") : "-";
        seen.insert(proof::slurp(dir + "/x") + " " + proof::slurp(dir + "/y") + " " + cf);
        return true;
    });
    // c's bytes were written after x was synced: wherever they are, x is
    // new. c's name lasts only with the folder's sync, so c is also met
    // missing, or named and empty, while x is old or new and y (never
    // synced) anything it was, its writes in order ("a2" never).
    std::set<std::string> expected = {"x1 ab c1", "x1 1b c1", "x1 12 c1"};
    for (const char* xv : {"x0", "x1"})
        for (const char* yv : {"ab", "1b", "12"})
            for (const char* cv : {"-", ""}) expected.insert(std::string(xv) + " " + yv + " " + cv);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(r.final_state.changed.at("c"), "c1");
    EXPECT_EQ(r.final_state.changed.at("y"), "12");
}

TEST(PowerLoss, StoreAndPostingOfACheck) {
    auto owned = proof::new_board();
    const test::E2EBoard& board = *owned;
    {
        auto s = board.start({}, 2);
        const auto steps = proof::checking_steps("1111");
        ASSERT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
        ASSERT_EQ(s->wait_exit(30000), 0) << s->screen();
    }
    const unsigned old_messages = readable_messages(board.root + "/" + kBase);
    Scratch scratch, logs;

    const Recorded run = record_session(board, logs.dir + "/changes", "2222");
    ASSERT_FALSE(run.ops.empty());
    if (const char* keep = std::getenv("KEEPLOG")) fs::copy_file(logs.dir + "/changes", keep, fs::copy_options::overwrite_existing);

    // The old day and the new, as the service's reader takes them.
    const std::string old_day = run.before.files.at(kDay), new_day = run.after.files.at(kDay);
    const std::string old_path = logs.dir + "/old.dbf", new_path = logs.dir + "/new.dbf";
    proof::spit(old_path, old_day);
    proof::spit(new_path, new_day);
    const proof::Day old_read = proof::read_day(old_path), new_read = proof::read_day(new_path);
    ASSERT_TRUE(old_read.valid && new_read.valid) << old_read.why << new_read.why;
    ASSERT_EQ(old_read.count, 1u);
    ASSERT_EQ(new_read.count, 2u);

    // Each kind of fault once, with the first state that shows it and how
    // many do.
    std::map<std::string, std::pair<int, std::string>> faults;
    auto fault = [&](const std::string& kind, const crash::State& state) {
        auto& [count, example] = faults[kind];
        if (count++ > 0) return;
        for (const auto& [name, bytes] : state.changed) example += " " + name;
        for (const std::string& name : state.removed) example += " -" + name;
    };
    const crash::Replay r = crash::replay(run.before, board.root, run.ops, scratch.dir,
        [&](const std::string& dir, const crash::State& state) {
            const std::string day = proof::slurp(dir + "/" + kDay);
            const bool stored = day == new_day;
            if (!stored && day != old_day) fault("DAILY.DBF is neither the old day nor the new", state);
            for (const std::string& p : mb_check(dir + "/" + kBase)) fault("the base check finds: " + p, state);
            const unsigned messages = readable_messages(dir + "/" + kBase);
            if (messages < old_messages || messages > old_messages + 2)
                fault("the base reads " + std::to_string(messages) + " messages", state);
            else if (stored && messages != old_messages + 2)
                fault("the check is stored with " + std::to_string(messages - old_messages) + " of its messages",
                      state);
            return true;
        });
    for (const auto& [kind, seen] : faults)
        ADD_FAILURE() << seen.first << " crash states: " << kind << " (the first changed:" << seen.second << ")";
    // The record accounts for every byte the run wrote.
    EXPECT_EQ(unseen(r.final_state, crash::difference(run.before, run.after)), "")
        << "the run changed these files around the system-call table";
    std::printf("[ power loss ] a store and posting: %zu changes, %zu crash points, %zu crash states (%zu built)\n",
                run.ops.size(), r.points, r.states, r.built);
}

// A power loss during /M: in every state the day's file is the day or gone
// (sent), whole; the base passes its check; and /M run again on the state
// never sends a day whose transmission had started before the power loss.
TEST(PowerLoss, TransmissionRunSendsTheDayOnce) {
    auto owned = proof::new_board();
    const test::E2EBoard& board = *owned;
    {
        auto s = board.start({}, 1);
        const auto steps = proof::checking_steps("1111");
        ASSERT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
        ASSERT_EQ(proof::finish(*s), 0) << s->screen();
    }
    Scratch scratch, logs;
    const std::string log = logs.dir + "/changes", marks = logs.dir + "/marks";
    const crash::Tree before = crash::snapshot(board.root);
    {
        const std::string mark = marks + ":" + log + ":" + test::bin_path("sendquv");
        auto env = board.env(1);
        env.insert(env.end(), {{"CKORVAL_FAULT", "record:" + log},
                               {"CKORVAL_SEND", test::bin_path("send_marker")},
                               {"CKORVAL_MARK", mark}});
        test::PtySession s({test::bin_path("fault_door"), "/M"}, board.door(), env);
        ASSERT_EQ(proof::finish(s), 0) << s.screen();
    }
    const crash::Tree after = crash::snapshot(board.root);
    ASSERT_EQ(fs::exists(board.root + "/" + kDay), false) << "the day was not sent";
    std::vector<crash::Op> ops;
    std::vector<size_t> ends;
    std::string error;
    ASSERT_TRUE(crash::read_log(log, &ops, &error, &ends)) << error;
    // The recorded changes made before the transmission program started.
    long long mark_bytes = -1;
    {
        FILE* f = std::fopen(marks.c_str(), "r");
        ASSERT_NE(f, nullptr) << "the transmission program did not run";
        ASSERT_EQ(std::fscanf(f, "%lld", &mark_bytes), 1);
        std::fclose(f);
    }
    size_t started = 0;
    while (started < ends.size() && static_cast<long long>(ends[started]) <= mark_bytes) ++started;

    const std::string old_day = before.files.at(kDay);
    std::map<std::string, std::pair<int, std::string>> faults;
    auto fault = [&](const std::string& kind, const crash::State& state) {
        auto& [count, example] = faults[kind];
        if (count++ > 0) return;
        example = " after " + std::to_string(state.recorded) + " of " + std::to_string(ops.size()) + " changes:";
        for (const auto& [name, bytes] : state.changed) example += " " + name;
        for (const std::string& name : state.removed) example += " -" + name;
    };
    // Each state is run again in a copy of its own.
    struct Again {
        std::string dir;
        bool sent;  // the transmission had started before the power loss
        crash::State state;
    };
    std::vector<Again> again;
    const crash::Replay r = crash::replay(before, board.root, ops, scratch.dir,
        [&](const std::string& dir, const crash::State& state) {
            const std::string day = proof::slurp(dir + "/" + kDay);
            if (!day.empty() && day != old_day) fault("DAILY.DBF is neither the day nor gone", state);
            for (const std::string& p : mb_check(dir + "/" + kBase)) fault("the base check finds: " + p, state);
            const std::string copy = logs.dir + "/again" + std::to_string(again.size());
            fs::copy(dir, copy, fs::copy_options::recursive);
            again.push_back({copy, state.recorded >= started, state});
            return true;
        }, {"outbox"});
    crash::State real = crash::difference(before, after);
    real.changed.erase(real.changed.lower_bound("outbox/"), real.changed.lower_bound("outbox0"));
    EXPECT_EQ(unseen(r.final_state, real), "")
        << "the run changed these files around the system-call table";

    if (const char* m = std::getenv("PL_AGAIN_MAX")) again.resize(std::min(again.size(), (size_t)atoi(m)));
    std::vector<int> sent_again(again.size(), 0);
    proof::in_parallel(static_cast<int>(again.size()), [&](int i) {
        const std::string root = again[static_cast<size_t>(i)].dir;
        std::vector<std::pair<std::string, std::string>> env = {
            {"SBBSNODE", root + "/node1/"}, {"SBBSNNUM", "1"}, {"TERM", "ansi"}};
        test::PtySession s({test::bin_path("ckorval"), "/M"}, root + "/door", env);
        const int code = proof::finish(s);
        if (std::getenv("PL_DEBUG")) std::printf("again %d sent=%d code=%d cfg=%d: %s\n", i, again[static_cast<size_t>(i)].sent, code, (int)fs::exists(root + "/door/KORVAL.CFG"), s.raw().c_str());
        if (fs::exists(root + "/outbox"))
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(root + "/outbox")) ++sent_again[static_cast<size_t>(i)];
    });
    for (size_t i = 0; i < again.size(); ++i)
        if (again[i].sent && sent_again[i] > 0) fault("/M run again sends the day a second time", again[i].state);
    for (const auto& [kind, seen] : faults)
        ADD_FAILURE() << seen.first << " crash states: " << kind << " (the first" << seen.second << ")";
    std::printf("[ power loss ] a /M run: %zu changes, %zu crash points, %zu crash states (%zu built), each run again\n",
                ops.size(), r.points, r.states, r.built);
}

}  // namespace
