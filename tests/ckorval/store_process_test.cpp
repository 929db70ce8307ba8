// The store across processes: nodes finishing at the same moment, and a
// writer killed at any moment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <set>

#include "ckorval/dayopen.h"
#include "ckorval/dbf.h"
#include "ckorval/store.h"
#include "dbf_fixture.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

using namespace dbftest;

namespace {

// One caller's session in this process from its start (a stale number 1,
// the file loaded then) to the store. False when it was not stored.
bool session_stores(const std::string& first, const std::string& last) {
    reset_doorstate();
    set_known_settings();
    start_session(1);
    read_dbf();
    test::sample_transaction(cur(), first, last);
    return test::run_to_exit([] { return store_transaction() ? -1 : 3; }) == -1;
}

int wait_child(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// The records of DAILY.DBF as (first name, last name), checking that record
// i carries number i. Fails the test when the file does not load whole.
std::vector<std::pair<std::string, std::string>> stored_names(int* count) {
    reset_doorstate();
    const Day day = load_dbf();
    const DbfLoad found = day.found;
    *count = static_cast<int>(day.records.size());
    EXPECT_TRUE(found == DbfLoad::Loaded || (found == DbfLoad::NotFound && *count == 0))
        << "load result " << static_cast<int>(found);
    std::vector<std::pair<std::string, std::string>> names;
    for (int i = 1; i <= *count; ++i) {
        const trans_rec& r = day.records[size_t(i - 1)];
        EXPECT_EQ(std::string(r.trans_id), std::to_string(i)) << "record " << i;
        std::string f = r.f_name1, l = r.l_name1;
        names.emplace_back(f.substr(0, f.find(' ')), l.substr(0, l.find(' ')));
    }
    return names;
}

TEST(StoreProcessTest, EightNodesStoringAtOnceKeepEveryTransaction) {
    test::TempBoard board;
    test::FakeTerminal term;
    constexpr int kNodes = 8, kEach = 3;
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> nodes;
    for (int p = 0; p < kNodes; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            char c;
            while (::read(gate[0], &c, 1) > 0) {  // opens when the parent closes its end
            }
            int code = 0;
            for (int k = 0; k < kEach && code == 0; ++k)
                if (!session_stores("P" + std::to_string(p), "T" + std::to_string(k))) code = 2;
            ::_exit(code);
        }
        nodes.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // all start now
    for (pid_t pid : nodes) {
        int status = wait_child(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    int count = 0;
    auto names = stored_names(&count);
    EXPECT_EQ(count, kNodes * kEach);
    std::set<std::pair<std::string, std::string>> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), size_t(kNodes * kEach));
    for (int p = 0; p < kNodes; ++p)
        for (int k = 0; k < kEach; ++k)
            EXPECT_EQ(unique.count({"P" + std::to_string(p), "T" + std::to_string(k)}), 1u) << p << "/" << k;
    EXPECT_EQ(slurp("sequence.num"), "25");
}

// A writer storing one transaction after another is killed at a random
// moment, again and again. After each kill DAILY.DBF loads whole, holds every
// transaction whose store had returned, each once and numbered in order,
// and sequence.num is never ahead of the file (it may lag behind when the
// kill fell between the two renames; the next store numbers from the file).
TEST(StoreProcessTest, WriterKilledAtAnyMomentLosesNoCompletedStore) {
    test::TempBoard board;
    test::FakeTerminal term;
    std::mt19937 rng(20261222);
    std::set<std::string> completed;  // tags of the stores that returned
    int next_tag = 0, stored_unreported = 0, torn_temporaries = 0;
    size_t last_excess = 0;
    for (int round = 0; round < 150; ++round) {
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const int first_tag = next_tag;
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(report[0]);
            for (int tag = first_tag;; ++tag) {
                const std::string name = "K" + std::to_string(tag);
                if (!session_stores("CRASH", name)) ::_exit(2);
                if (::write(report[1], &tag, sizeof tag) != sizeof tag) ::_exit(3);
                while (trans >= 24) ::pause();  // the day is full: wait for the kill
            }
        }
        ::close(report[1]);
        ::usleep(static_cast<useconds_t>(rng() % 8000));
        ::kill(pid, SIGKILL);
        int status = wait_child(pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        int tag;
        while (::read(report[0], &tag, sizeof tag) == sizeof tag) {
            completed.insert("K" + std::to_string(tag));
            next_tag = tag + 1;
        }
        ::close(report[0]);
        next_tag += 1;  // the store that may have been under way

        int count = 0;
        auto names = stored_names(&count);
        std::set<std::string> in_file;
        for (auto& [f, l] : names) {
            EXPECT_EQ(f, "CRASH");
            EXPECT_TRUE(in_file.insert(l).second) << "stored twice: " << l;
        }
        for (const std::string& t : completed) EXPECT_EQ(in_file.count(t), 1u) << "lost " << t << " in round " << round;
        if (exists("sequence.num")) {
            int seq = std::atoi(slurp("sequence.num").c_str());
            EXPECT_LE(seq, count + 1) << "sequence ahead of the file";
        }
        const size_t excess = in_file.size() - std::min(in_file.size(), completed.size());
        if (excess > last_excess) ++stored_unreported;
        last_excess = excess;
        // A killed write leaves its temporary file; the next store removes it.
        int temporaries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(board.door))
            if (entry.path().filename().string().rfind("DAILY.DBF.tmp", 0) == 0) ++temporaries;
        EXPECT_LE(temporaries, 1);
        torn_temporaries += temporaries;
        if (::testing::Test::HasFailure()) break;

        // A new day before the file fills up.
        if (count >= 20) {
            ::unlink("DAILY.DBF");
            ::unlink("sequence.num");
            completed.clear();
            last_excess = 0;
        }
    }
    // Evidence that kills land inside the write and right after it.
    std::printf("rounds with a killed write's temporary file: %d, kills after the rename before the report: %d\n",
                torn_temporaries, stored_unreported);
    EXPECT_GT(torn_temporaries + stored_unreported, 0);
}

}  // namespace
