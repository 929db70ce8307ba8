// Power loss, replayed. A recorder, planted in the process under test,
// logs every file change the program makes through the platform's
// system-call table (writes with their data and offsets, truncations,
// creations, renames, links, removals, and the fsyncs of files and of
// folders). The replayer then builds, from the files as they were before the
// run and that log, every state the disk may hold after a power loss.
//
// The model of the disk:
// - A change lasts once an fsync of its file (data: writes, truncations) or
//   of its folder (names: creations, renames, links, removals) follows it.
//   The fsync of a file does not make its name last, nor the reverse.
// - Changes that have not lasted may each be lost. Those of one file land
//   in the order they were made (so a state holds a prefix of them), and so
//   do the name changes of one folder (as a journalling file system commits
//   them); between different files and folders any order is possible.
// - A single write lands whole or not at all.
// A crash point is each prefix of the recorded changes. At a crash point
// the files and folders with changes not yet lasting each keep some prefix
// of those changes: every combination is built while there are at most
// `full_limit` of them; past that, each file or folder at each of its
// prefixes with all the others whole, and with all the others at their last
// synced state, so that every single lost change is met both alone and
// with every other loss. Equal states are judged once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace crash {

// Starts recording into the file at log_path (appended; outside the files
// under test). For the process under test, before it changes anything.
bool start_recording(const std::string& log_path);
// Puts the table back as it was and closes the log.
void stop_recording();

// One recorded change.
struct Op {
    enum Kind : uint8_t { Write = 1, Truncate, Sync, DirSync, Create, Rename, Link, Unlink, Bind };
    Kind kind = Write;
    uint32_t file = 0;    // the file (Write, Truncate, Sync, Create, Bind)
    uint64_t offset = 0;  // Write: where; Truncate: the new length
    std::string data;     // Write: the bytes
    std::string path;     // absolute: the name (Create, Unlink, Bind, the folder of DirSync, Rename's source)
    std::string to;       // absolute: Rename's and Link's new name
};

// The log's changes; false (what is wrong in *error) when it is damaged.
// ends (when given) receives the byte where each change's record ends.
bool read_log(const std::string& log_path, std::vector<Op>* ops, std::string* error,
              std::vector<size_t>* ends = nullptr);

// The regular files under root (paths relative to it) with their bytes,
// those of them that are programs, and its folders.
struct Tree {
    std::map<std::string, std::string> files;
    std::set<std::string> programs;
    std::set<std::string> dirs;
};
Tree snapshot(const std::string& root);

// A state the disk may hold, as its differences from the tree before.
struct State {
    std::map<std::string, std::string> changed;  // new or different files
    std::set<std::string> removed;               // files of the tree before that are gone
    size_t point = 0;                            // the changes made before the power loss
    size_t recorded = 0;                         // of the recorded ops, those made before it
};

struct Replay {
    size_t points = 0;  // crash points (prefixes of the changes)
    size_t built = 0;   // states built, equal ones included
    size_t states = 0;  // distinct states judged
    State final_state;  // every change landed: what the disk holds after the run
};

// Builds the crash states of ops over the tree `before` of root (changes
// outside root, or under one of the `ignored` relative prefixes, are not
// modelled) and calls judge(dir, state) for each distinct one, with the
// state laid out in the folder dir (made from before once, and put back
// after each judgement). The states of one point reach judge together, the
// points in order; judge returns false to stop.
Replay replay(const Tree& before, const std::string& root, const std::vector<Op>& ops, const std::string& dir,
              const std::function<bool(const std::string& dir, const State& state)>& judge,
              const std::vector<std::string>& ignored = {}, size_t full_limit = 64);

// Lays the tree out in dir afresh, with the state's differences.
void lay_out(const Tree& before, const State& state, const std::string& dir);

// The differences between two trees, as a State of `after` over `before`.
State difference(const Tree& before, const Tree& after);

}  // namespace crash
