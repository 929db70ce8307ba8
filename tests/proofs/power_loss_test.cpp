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

bool same(const crash::State& a, const crash::State& b) { return a.changed == b.changed && a.removed == b.removed; }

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
                      sys.fsync(c) == 0 && plat::sync_dir_of((files.dir + "/c").c_str());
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
    EXPECT_TRUE(same(r.final_state, crash::difference(run.before, run.after)))
        << "the run changed files around the system-call table";
    std::printf("[ power loss ] a store and posting: %zu changes, %zu crash points, %zu crash states (%zu built)\n",
                run.ops.size(), r.points, r.states, r.built);
}

}  // namespace
