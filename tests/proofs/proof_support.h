// What the proofs share: a board with as many nodes as a test needs, a
// caller's session as a table of steps that a test can stop anywhere, and
// readers that judge the stored files from outside the door.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/e2e_board.h"
#include "tests/support/pty_session.h"

namespace proof {

// How hard to push: 1 in the test suite, more from scripts/stress.sh
// (CKORVAL_STRESS=n).
int scale();

// How many times slower than the optimised build this build runs its door:
// a few under the sanitizers, 1 otherwise. Time and CPU limits scale by it.
int slowdown();

// One answer of a caller: the prompt awaited, then the keys typed.
struct Step {
    std::string prompt;
    std::string keys;
};

// The whole checking session of the sample caller, welcome to the end. The
// last step answers the closing screen's pause, after which the check is
// stored.
std::vector<Step> checking_steps(const std::string& check_number = "1234");
constexpr size_t kVerifiedStep = 10;  // steps before this one leave nothing stored

// Answers steps [from, to); false as soon as a prompt does not come (the
// door ended or hung).
bool run_steps(test::PtySession& s, const std::vector<Step>& steps, size_t from, size_t to, int timeout_ms = 15000);

// Lets the door run to its end, answering each pause it shows (a refused
// caller reads the notice, then the abort screen); its exit code, -1 when it
// was killed or did not end in time.
int finish(test::PtySession& s, int timeout_ms = 60000);

// A new sample board. The message base library keeps one base's state per
// process, so boards are laid out and bases read one thread at a time.
std::unique_ptr<test::E2EBoard> new_board();

// Runs job(0..n-1) on a few threads at once.
void in_parallel(int n, const std::function<void(int)>& job);

// A file's bytes; empty for anything but a regular file, so that a planted
// FIFO never blocks the judge. And a file written whole.
std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& bytes);

// Adds nodes 3..n to the sample board (drop files, node records, amount
// files) and tells every node's drop file that the board has n nodes.
void add_nodes(const test::E2EBoard& board, int n);

// Starts a program of the build with the node's environment.
std::unique_ptr<test::PtySession> start_program(const test::E2EBoard& board, const std::string& program, int node,
                                                const std::vector<std::pair<std::string, std::string>>& env = {});

// The day's file as the service would read it.
struct Day {
    bool valid = false;  // header, records and end mark agree with the file's size
    std::string why;     // what is wrong when not valid
    unsigned count = 0;
    std::vector<std::string> check_numbers;  // CK_NUMBER of each record, trimmed
    std::vector<std::string> trans_ids;
    // The records a stock dBASE reader (python3-dbfread) reads from a valid
    // day, -1 when it cannot read them all (why in dbfread_why).
    int dbfread = -1;
    std::string dbfread_why;
};
Day read_day(const std::string& path);  // a missing file is a valid empty day

// Log records in KORVAL.LOG, and whether the last one is whole.
struct Log {
    unsigned records = 0;
    bool whole = true;
};
Log read_log(const std::string& path);

// Messages of the base (path without extension) that read back whole, and
// the base's own consistency check (the sysop's base tool, when built).
struct Base {
    unsigned readable = 0;
    bool consistent = true;
    std::string report;
};
Base read_base(const std::string& path);

// Exit of a finished door: its code, or 128 + signal.
std::string describe_exit(int code);

}  // namespace proof
