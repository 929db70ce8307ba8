// Power lost at any moment: a run of the door is made with every change it
// makes to its files recorded (tests/support/crash_replay.h), and each state
// the disk may hold after a power loss during it is judged from outside:
// the day's file is the old day or the new one (or gone, once sent), whole;
// the base passes its consistency check; and /M run on a copy of the state
// (the next run, which makes up what is owed) ends with the check's two
// messages in the base exactly once, and never sends again a day whose
// transmission had started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
#include "tests/support/dbf_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kDay = "door/DAILY.DBF";
constexpr const char* kBase = "data/MAIL";

// The messages of the base at path that read back whole, and those of them
// that are a check's (its purchase information and its receipt).
struct Messages {
    unsigned all = 0, checks = 0;
};
Messages count_messages(const std::string& path) {
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    Messages n;
    if (mb_open(10) != 0) return n;
    const uint16_t check_key = crc16("purchase information");
    for (uint32_t i = 0;; ++i) {
        mb_message msg{};
        msg.index_pos = i;
        if (mb_getmsgidx(msg) != 0 || mb_getmsghdr(msg) != 0) break;
        std::string text;
        if (mb_getmsgtxt(msg, text) == 0) {
            ++n.all;
            if (msg.index.subject_key == check_key) ++n.checks;
        }
        mb_freemsgmem(msg);
    }
    mb_close();
    return n;
}

// A folder of its own, removed at the end.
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

// Each kind of fault once, with the first state that shows it and how many do.
class Faults {
public:
    void add(const std::string& kind, const crash::State& state, size_t changes) {
        auto& [count, example] = seen_[kind];
        if (count++ > 0) return;
        example = " after " + std::to_string(state.recorded) + " of " + std::to_string(changes) + " changes:";
        for (const auto& [name, bytes] : state.changed) example += " " + name;
        for (const std::string& name : state.removed) example += " -" + name;
    }
    ~Faults() {
        for (const auto& [kind, s] : seen_)
            ADD_FAILURE() << s.first << " crash states: " << kind << " (the first" << s.second << ")";
    }

private:
    std::map<std::string, std::pair<int, std::string>> seen_;
};

// The files in which the replayed end of a run and the disk after it
// differ (the outbox, the service's side, left out): empty when the record
// accounts for every byte the run wrote.
std::string unseen(const crash::State& replayed, crash::State real) {
    real.changed.erase(real.changed.lower_bound("outbox/"), real.changed.lower_bound("outbox0"));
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

// A recorded run of fault_door with the switches given, in a pseudo-terminal:
// the caller's steps answered, then every pause.
struct Recorded {
    crash::Tree before, after;
    std::vector<crash::Op> ops;
    std::vector<size_t> ends;  // where each change's record ends
    int code = -1;
};
Recorded record_run(const test::E2EBoard& board, const std::string& log, const std::vector<std::string>& switches,
                    const std::vector<proof::Step>& steps,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    Recorded r;
    r.before = crash::snapshot(board.root);
    auto e = board.env(1);
    e.emplace_back("CKORVAL_FAULT", "record:" + log);
    e.insert(e.end(), env.begin(), env.end());
    std::vector<std::string> argv{test::bin_path("fault_door")};
    argv.insert(argv.end(), switches.begin(), switches.end());
    test::PtySession s(argv, board.door(), e);
    EXPECT_TRUE(proof::run_steps(s, steps, 0, steps.size())) << s.screen();
    r.code = proof::finish(s);
    r.after = crash::snapshot(board.root);
    std::string error;
    EXPECT_TRUE(crash::read_log(log, &r.ops, &error, &r.ends)) << error;
    return r;
}

// A crash state to run /M on again, and what that run did.
struct Again {
    crash::State state;
    bool stored = false;  // the state holds the check
    bool sent = false;    // the transmission had started before the power loss
    unsigned delivered = 0;
    Messages after;
    std::vector<std::string> problems;  // of the base afterwards
};

// What the next run's outcome can depend on: the door's own files, and
// how many of the base's messages read back. States alike in these are run
// again once.
std::string door_key(const std::string& dir, const Messages& m) {
    std::string key = std::to_string(m.all) + "/" + std::to_string(m.checks);
    for (const char* f : {"DAILY.DBF", "OWED.DAT", "QUVSEND.LOG", "sequence.num"})
        key += "|" + std::to_string(std::hash<std::string>{}(proof::slurp(dir + "/door/" + f)));
    return key;
}

// The states to run again: all while there are few, else an even spread
// (the first and the last among them), more under stress.
std::vector<Again> spread(std::vector<Again> all) {
    const size_t most = 24 * static_cast<size_t>(proof::scale());
    if (all.size() <= most) return all;
    std::vector<Again> some;
    for (size_t k = 0; k < most; ++k) some.push_back(std::move(all[k * (all.size() - 1) / (most - 1)]));
    return some;
}

// Runs /M again on each state, laid out in a folder of its own (its
// configuration naming its own base), a few at once.
void run_again(const crash::Tree& before, const std::string& root, const std::string& work, std::vector<Again>& again) {
    std::vector<std::string> dirs;
    for (size_t i = 0; i < again.size(); ++i) {
        dirs.push_back(work + "/again" + std::to_string(i));
        crash::lay_out(before, again[i].state, dirs.back());
        std::string cfg = proof::slurp(dirs.back() + "/door/KORVAL.CFG");
        for (size_t at; (at = cfg.find(root)) != std::string::npos;) cfg.replace(at, root.size(), dirs.back());
        proof::spit(dirs.back() + "/door/KORVAL.CFG", cfg);
    }
    proof::in_parallel(static_cast<int>(again.size()), [&](int i) {
        const std::string& dir = dirs[static_cast<size_t>(i)];
        const std::vector<std::pair<std::string, std::string>> env = {{"SBBSNODE", dir + "/node1/"},
                                                                      {"SBBSNNUM", "1"},
                                                                      {"TERM", "ansi"}};
        test::PtySession s({test::bin_path("ckorval"), "/M"}, dir + "/door", env);
        proof::finish(s);
    });
    // The message base library keeps one base's state per process.
    for (size_t i = 0; i < again.size(); ++i) {
        if (fs::exists(dirs[i] + "/outbox"))
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(dirs[i] + "/outbox")) ++again[i].delivered;
        again[i].after = count_messages(dirs[i] + "/" + kBase);
        again[i].problems = mb_check(dirs[i] + "/" + kBase);
        std::error_code ec;
        fs::remove_all(dirs[i], ec);
    }
}

// A board with one check stored and posted (from node 2).
std::unique_ptr<test::E2EBoard> board_with_a_check() {
    auto owned = proof::new_board();
    auto s = owned->start({}, 2);
    const auto steps = proof::checking_steps("1111");
    EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
    EXPECT_EQ(proof::finish(*s), 0) << s->screen();
    return owned;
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
    const crash::Replay r =
        crash::replay(before, files.dir, ops, states.dir, [&](const std::string& dir, const crash::State&) {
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

// A caller's check stored and posted: in every crash state the day is the
// old or the new, the base whole, and the next run gives the check its two
// messages exactly once (posted then, or owed and made up).
TEST(PowerLoss, StoreAndPostingOfACheck) {
    auto owned = board_with_a_check();
    const test::E2EBoard& board = *owned;
    const Messages old = count_messages(board.root + "/" + kBase);
    Scratch scratch, logs;
    const Recorded run = record_run(board, logs.dir + "/changes", {}, proof::checking_steps("2222"));
    ASSERT_EQ(run.code, 0);
    ASSERT_FALSE(run.ops.empty());

    // The old day and the new, as the service's readers take them (the
    // tests' own and python3-dbfread); every state is judged against them.
    const std::string old_day = run.before.files.at(kDay), new_day = run.after.files.at(kDay);
    proof::spit(logs.dir + "/old.dbf", old_day);
    proof::spit(logs.dir + "/new.dbf", new_day);
    const proof::Day old_read = proof::read_day(logs.dir + "/old.dbf"),
                     new_read = proof::read_day(logs.dir + "/new.dbf");
    ASSERT_TRUE(old_read.valid && new_read.valid) << old_read.why << new_read.why;
    ASSERT_EQ(old_read.count, 1u);
    ASSERT_EQ(new_read.count, 2u);
    std::string why;
    ASSERT_EQ(test::dbfread_records(logs.dir + "/old.dbf", &why), 1) << why;
    ASSERT_EQ(test::dbfread_records(logs.dir + "/new.dbf", &why), 2) << why;

    Faults faults;
    std::vector<Again> again;
    std::set<std::string> keys;
    const crash::Replay r = crash::replay(
        run.before, board.root, run.ops, scratch.dir, [&](const std::string& dir, const crash::State& state) {
            const std::string day = proof::slurp(dir + "/" + kDay);
            const bool stored = day == new_day;
            if (!stored && day != old_day)
                faults.add("DAILY.DBF is neither the old day nor the new", state, run.ops.size());
            for (const std::string& p : mb_check(dir + "/" + kBase))
                faults.add("the base check finds: " + p, state, run.ops.size());
            const Messages now = count_messages(dir + "/" + kBase);
            if (now.checks > old.checks + (stored ? 2 : 0))
                faults.add("the base holds " + std::to_string(now.checks - old.checks) + " messages of the check",
                           state, run.ops.size());
            if (keys.insert(door_key(dir, now)).second) again.push_back({state, stored});
            return true;
        });
    EXPECT_EQ(unseen(r.final_state, crash::difference(run.before, run.after)), "")
        << "the run changed these files around the system-call table";
    const size_t alike = again.size();
    again = spread(std::move(again));
    run_again(run.before, board.root, logs.dir, again);
    for (const Again& a : again) {
        const unsigned expected = old.checks + (a.stored ? 2 : 0);
        if (a.after.checks != expected)
            faults.add("the next run leaves " + std::to_string(a.after.checks) + " messages of checks, not " +
                           std::to_string(expected),
                       a.state, run.ops.size());
        for (const std::string& p : a.problems)
            faults.add("after the next run the base check finds: " + p, a.state, run.ops.size());
    }
    std::printf(
        "[ power loss ] a store and posting: %zu changes, %zu crash points, %zu crash states (%zu built), "
        "%zu run again of %zu unlike\n",
        run.ops.size(), r.points, r.states, r.built, again.size(), alike);
}

// /M making up a check's two owed messages, then sending the day: in every
// crash state the day is there or gone (sent), the base whole and holding
// each message at most once; /M run again on the state leaves each message
// in the base exactly once and never sends a day whose transmission had
// started.
TEST(PowerLoss, MakeUpAndTransmissionRun) {
    auto owned = board_with_a_check();
    const test::E2EBoard& board = *owned;
    {
        // The base's header file is a folder while the check is stored: its
        // two messages cannot be posted and are owed.
        auto s = board.start({}, 1);
        const auto steps = proof::checking_steps("2222");
        ASSERT_TRUE(proof::run_steps(*s, steps, 0, steps.size() - 1)) << s->screen();
        const std::string shd = board.root + "/data/MAIL.SHD";
        fs::rename(shd, shd + ".away");
        fs::create_directory(shd);
        ASSERT_TRUE(proof::run_steps(*s, steps, steps.size() - 1, steps.size())) << s->screen();
        EXPECT_EQ(proof::finish(*s), 0) << s->screen();
        fs::remove(shd);
        fs::rename(shd + ".away", shd);
    }
    ASSERT_TRUE(fs::exists(board.door() + "/OWED.DAT")) << "nothing is owed";
    const Messages old = count_messages(board.root + "/" + kBase);
    Scratch scratch, logs;
    const std::string log = logs.dir + "/changes", marks = logs.dir + "/marks";
    const Recorded run = record_run(board, log, {"/M"}, {},
                                    {{"CKORVAL_SEND", test::bin_path("send_marker")},
                                     {"CKORVAL_MARK", marks + ":" + log + ":" + test::bin_path("sendquv")}});
    ASSERT_EQ(run.code, 0);
    ASSERT_FALSE(fs::exists(board.root + "/" + kDay)) << "the day was not sent";
    ASSERT_EQ(count_messages(board.root + "/" + kBase).checks, old.checks + 2) << "the owed messages were not made up";
    // The recorded changes made before the transmission program started.
    long long mark_bytes = -1;
    {
        FILE* f = std::fopen(marks.c_str(), "r");
        ASSERT_NE(f, nullptr) << "the transmission program did not run";
        ASSERT_EQ(std::fscanf(f, "%lld", &mark_bytes), 1);
        std::fclose(f);
    }
    size_t started = 0;
    while (started < run.ends.size() && static_cast<long long>(run.ends[started]) <= mark_bytes) ++started;

    const std::string day = run.before.files.at(kDay);
    Faults faults;
    std::vector<Again> again;
    std::set<std::string> keys;
    const crash::Replay r = crash::replay(run.before, board.root, run.ops, scratch.dir,
                                          [&](const std::string& dir, const crash::State& state) {
                                              const std::string now_day = proof::slurp(dir + "/" + kDay);
                                              if (!now_day.empty() && now_day != day)
                                                  faults.add("DAILY.DBF is neither the day nor gone", state,
                                                             run.ops.size());
                                              for (const std::string& p : mb_check(dir + "/" + kBase))
                                                  faults.add("the base check finds: " + p, state, run.ops.size());
                                              const Messages now = count_messages(dir + "/" + kBase);
                                              if (now.checks > old.checks + 2)
                                                  faults.add("an owed message is in the base twice", state,
                                                             run.ops.size());
                                              // Whether the transmission had started is part of what is alike.
                                              const bool sent = state.recorded >= started;
                                              if (keys.insert(door_key(dir, now) + (sent ? "|sent" : "")).second) {
                                                  Again a{state};
                                                  a.sent = sent;
                                                  again.push_back(std::move(a));
                                              }
                                              return true;
                                          },
                                          {"outbox"});
    EXPECT_EQ(unseen(r.final_state, crash::difference(run.before, run.after)), "")
        << "the run changed these files around the system-call table";
    const size_t alike = again.size();
    again = spread(std::move(again));
    run_again(run.before, board.root, logs.dir, again);
    for (const Again& a : again) {
        if (a.sent && a.delivered > 0) faults.add("/M run again sends the day a second time", a.state, run.ops.size());
        if (a.after.checks != old.checks + 2)
            faults.add("the next run leaves " + std::to_string(a.after.checks - old.checks) + " of the 2 owed messages",
                       a.state, run.ops.size());
        for (const std::string& p : a.problems)
            faults.add("after the next run the base check finds: " + p, a.state, run.ops.size());
    }
    std::printf(
        "[ power loss ] a make-up and /M run: %zu changes, %zu crash points, %zu crash states (%zu built), "
        "%zu run again of %zu unlike\n",
        run.ops.size(), r.points, r.states, r.built, again.size(), alike);
}

}  // namespace
