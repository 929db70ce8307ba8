// The replayer of crash_replay.h: the crash states of a recorded run.
#include "tests/support/crash_replay.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace crash {
namespace {

bool take(const std::string& log, size_t& at, void* out, size_t n) {
    // at does not pass the end of the log, so the subtraction cannot wrap. On failure at stays
    // where it was.
    if (log.size() - at < n) return false;
    std::memcpy(out, log.data() + at, n);
    at += n;
    return true;
}
bool take_text(const std::string& log, size_t& at, std::string& out) {
    uint32_t n = 0;
    // The length is checked against what is left before anything is copied, so a damaged length is
    // refused.
    if (!take(log, at, &n, sizeof n) || log.size() - at < n) return false;
    out.assign(log, at, n);
    at += n;
    return true;
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string parent(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    // "door/A.DAT" gives "door"; a name without a slash gives the empty string, which stands for
    // the root folder.
    return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// A change with its file and folder resolved: what it does to the tree,
// and the one file or folder it belongs to (whose fsync makes it last).
struct Change {
    Op::Kind kind;
    size_t recorded = 0;  // its place among the recorded ops
    int inode = -1;       // data changes; the file named (name changes)
    std::string object;   // "i<inode>" or "d<folder>"
    uint64_t offset = 0;
    // Points into the caller's ops, which must outlive the change.
    const std::string* data = nullptr;
    std::string name, to;  // relative names
};

// The tree as names of inodes and the inodes' bytes (those the changes
// touched; the others keep the bytes of the tree before).
struct Disk {
    // After a link two names lead to one inode, so a write shows under both.
    std::map<std::string, int> names;
    std::map<int, std::string> bytes;
};

// Turns the recorded ops into changes once, then builds a crash state for whichever subset of them
// is said to have landed. Files get made-up inode numbers, so a change of bytes and a change of
// name can survive or be lost apart from each other.
class Model {
public:
    Model(const Tree& before, const std::string& root, const std::vector<Op>& ops,
          const std::vector<std::string>& ignored)
        : before_(before), root_(root), ignored_(ignored) {
        for (const auto& [name, b] : before.files) {
            initial_.names[name] = next_;
            initial_bytes_[next_++] = &b;
        }
        resolve(ops);
    }

    const std::vector<Change>& changes() const { return changes_; }

    // The state with the changes for which lands(i) holds.
    State build(size_t upto, const std::function<bool(size_t)>& lands) const {
        // Starts from the names of the tree before and no bytes; contents are copied when a change
        // first touches them. Changes are applied in recorded order. If a file's creation is lost
        // but its writes land, the bytes belong to an inode without a name and do not show in the
        // state.
        Disk d{initial_.names, {}};
        for (size_t i = 0; i < upto; ++i)
            if (lands(i)) apply(d, changes_[i]);
        State s;
        for (const auto& [name, inode] : d.names) {
            // Compared by content, so a file rewritten with the same bytes does not count as
            // changed.
            const std::string& b = bytes_of(d, inode);
            auto old = before_.files.find(name);
            if (old == before_.files.end() || old->second != b) s.changed[name] = b;
        }
        for (const auto& [name, b] : before_.files)
            if (!d.names.count(name)) s.removed.insert(name);
        return s;
    }

private:
    // The name relative to root, or empty when it is not modelled.
    std::string relative(const std::string& abs) const {
        // The slash after the root is checked so that with root "/b" the name "/b2/x" stays
        // outside, while "/b/door/A" becomes "door/A".
        if (abs.size() <= root_.size() + 1 || abs.compare(0, root_.size(), root_) != 0 || abs[root_.size()] != '/')
            return {};
        std::string rel = abs.substr(root_.size() + 1);
        // These are plain text prefixes: "log" would leave out "logs/x" as well.
        for (const std::string& p : ignored_)
            if (rel.compare(0, p.size(), p) == 0) return {};
        return rel;
    }
    std::string folder(const std::string& abs) const {
        // The root's own name is empty, as in parent(), so an fsync of the root matches the name
        // changes made directly in it.
        if (abs == root_) return "";
        std::string rel = relative(abs);
        return rel.empty() ? "-" : rel;  // "-": not modelled
    }

    void resolve(const std::vector<Op>& ops) {
        // Follows the run op by op with everything landed, so that a name can be looked up as it
        // stood at that moment.
        Disk live{initial_.names, {}};
        std::map<uint32_t, int> inodes;  // the recorder's numbers
        auto inode_of = [&](uint32_t f) {
            auto it = inodes.find(f);
            return it == inodes.end() ? -1 : it->second;
        };
        for (size_t at = 0; at < ops.size(); ++at) {
            const Op& op = ops[at];
            Change c;
            c.kind = op.kind;
            c.recorded = at;
            switch (op.kind) {
                case Op::Bind: {
                    const std::string rel = relative(op.path);
                    // A file renamed before its first recorded write is found here under its new
                    // name. A Bind changes nothing on disk and so adds no change.
                    auto it = live.names.find(rel);
                    inodes[op.file] = rel.empty() || it == live.names.end() ? -1 : it->second;
                    continue;
                }
                case Op::Create:
                    c.name = relative(op.path);
                    inodes[op.file] = c.name.empty() ? -1 : next_++;
                    if (c.name.empty()) continue;
                    c.inode = inodes[op.file];
                    // A new name belongs to its folder: syncing the file itself does not secure it
                    // in this model.
                    c.object = "d" + parent(c.name);
                    break;
                case Op::Write:
                case Op::Truncate:
                case Op::Sync:
                    c.inode = inode_of(op.file);
                    // Files outside the root, or ignored, have no inode here, and their ops are
                    // dropped.
                    if (c.inode < 0) continue;
                    c.object = "i" + std::to_string(c.inode);
                    c.offset = op.offset;
                    c.data = &op.data;
                    break;
                case Op::DirSync:
                    c.object = "d" + folder(op.path);
                    if (c.object == "d-") continue;
                    break;
                case Op::Rename:
                case Op::Link:
                case Op::Unlink:
                    c.name = relative(op.path);
                    c.to = relative(op.to);
                    if (c.name.empty() || (op.kind != Op::Unlink && c.to.empty())) continue;
                    // Both names in one folder: the door renames and links only
                    // beside the file.
                    if (op.kind != Op::Unlink && parent(c.name) != parent(c.to)) continue;
                    c.object = "d" + parent(c.name);
                    break;
            }
            // Syncs do nothing to the tree but are kept in the list, because replay needs them to
            // know what can no longer be lost.
            apply(live, c);
            changes_.push_back(c);
        }
    }

    // Looks first at the bytes changed on this disk, then at the tree before, and gives an empty
    // string for an inode neither knows.
    const std::string& bytes_of(const Disk& d, int inode) const {
        static const std::string none;
        auto it = d.bytes.find(inode);
        if (it != d.bytes.end()) return it->second;
        auto b = initial_bytes_.find(inode);
        return b == initial_bytes_.end() ? none : *b->second;
    }
    std::string& own_bytes(Disk& d, int inode) const {
        auto it = d.bytes.find(inode);
        // Copies the contents on the first change, so the tree before stays untouched.
        if (it == d.bytes.end()) it = d.bytes.emplace(inode, bytes_of(d, inode)).first;
        return it->second;
    }

    void apply(Disk& d, const Change& c) const {
        switch (c.kind) {
            case Op::Write: {
                std::string& b = own_bytes(d, c.inode);
                // A write past the end fills the gap with zeros: 5 bytes at offset 20 of a 10-byte
                // file make it 25 long, with 10 to 19 zero.
                if (b.size() < c.offset + c.data->size()) b.resize(c.offset + c.data->size(), '\0');
                b.replace(c.offset, c.data->size(), *c.data);
                break;
            }
            case Op::Truncate:
                // Shortens the file or lengthens it with zeros, as ftruncate does.
                own_bytes(d, c.inode).resize(c.offset, '\0');
                break;
            case Op::Create:
                d.names[c.name] = c.inode;
                d.bytes[c.inode].clear();
                break;
            case Op::Rename:
            case Op::Link: {
                auto it = d.names.find(c.name);
                if (it == d.names.end()) break;
                // The inode is noted before the old name is erased, which ends the iterator. An
                // inode that held the target name loses that name.
                const int inode = it->second;
                if (c.kind == Op::Rename) d.names.erase(it);
                d.names[c.to] = inode;
                break;
            }
            case Op::Unlink:
                d.names.erase(c.name);
                break;
            default:
                break;
        }
    }

    // Held by reference, and initial_bytes_ points into it, so the tree must outlive the model.
    const Tree& before_;
    std::string root_;
    std::vector<std::string> ignored_;
    Disk initial_;
    std::map<int, const std::string*> initial_bytes_;
    // Shared by the files of the tree before and those created in the run, so no two get the same
    // number.
    int next_ = 1;
    std::vector<Change> changes_;
};

// Lays the tree out in dir, afresh.
void lay_out_tree(const Tree& t, const fs::path& dir) {
    // Whatever dir held before is deleted.
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const std::string& d : t.dirs) fs::create_directories(dir / d);
    for (const auto& [name, b] : t.files) write_all(dir / name, b);
    // Files written anew lack the execute bit, so it is added back for the programs.
    for (const std::string& name : t.programs)
        fs::permissions(dir / name, fs::perms::owner_exec, fs::perm_options::add);
}

void put_state(const fs::path& dir, const State& s) {
    for (const std::string& name : s.removed) fs::remove(dir / name);
    for (const auto& [name, b] : s.changed) {
        // A state may hold a file in a folder that the tree before did not have.
        fs::create_directories((dir / name).parent_path());
        write_all(dir / name, b);
    }
}

// Undoes put_state for the files the state names, which spares laying out the whole tree for each
// state. Other files that a judge changes are not restored.
void take_back(const Tree& before, const fs::path& dir, const State& s) {
    for (const auto& [name, b] : s.changed) {
        auto old = before.files.find(name);
        if (old == before.files.end()) fs::remove(dir / name);
        else write_all(dir / name, old->second);
    }
    for (const std::string& name : s.removed) write_all(dir / name, before.files.at(name));
}

std::string key_of(const State& s) {
    std::string k;
    // Contents enter as a hash to keep keys short. The zero bytes, which no file name can hold,
    // keep neighbouring parts from running together.
    for (const auto& [name, b] : s.changed) k += "c" + name + '\0' + std::to_string(std::hash<std::string>{}(b)) + '\0';
    for (const std::string& name : s.removed) k += "r" + name + '\0';
    return k;
}

}  // namespace

bool read_log(const std::string& log_path, std::vector<Op>* ops, std::string* error, std::vector<size_t>* ends) {
    const std::string log = read_all(log_path);
    ops->clear();
    if (ends) ends->clear();
    for (size_t at = 0; at < log.size();) {
        Op op;
        // The range test on kind relies on Write being the first and Bind the last value of the
        // enum. On damage, the ops read so far stay in the list; a missing or empty log gives none
        // and returns true.
        if (!take(log, at, &op.kind, sizeof op.kind) || !take(log, at, &op.file, sizeof op.file) ||
            !take(log, at, &op.offset, sizeof op.offset) || !take_text(log, at, op.data) ||
            !take_text(log, at, op.path) || !take_text(log, at, op.to) || op.kind < Op::Write || op.kind > Op::Bind) {
            *error = "damaged record at byte " + std::to_string(at);
            return false;
        }
        ops->push_back(std::move(op));
        // The offset just past the record, so a caller can tell how much of the log a number of
        // ops takes up.
        if (ends) ends->push_back(at);
    }
    return true;
}

Tree snapshot(const std::string& root) {
    Tree t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        // Tested first because is_directory and is_regular_file follow links.
        if (e.is_symlink()) continue;
        if (e.is_directory()) t.dirs.insert(rel);
        else if (e.is_regular_file()) {
            t.files[rel] = read_all(e.path());
            if ((e.status().permissions() & fs::perms::owner_exec) != fs::perms::none) t.programs.insert(rel);
        }
    }
    return t;
}

// Uses the same comparison by content as Model::build.
State difference(const Tree& before, const Tree& after) {
    State s;
    for (const auto& [name, b] : after.files) {
        auto old = before.files.find(name);
        if (old == before.files.end() || old->second != b) s.changed[name] = b;
    }
    for (const auto& [name, b] : before.files)
        if (!after.files.count(name)) s.removed.insert(name);
    return s;
}

void lay_out(const Tree& before, const State& state, const std::string& dir) {
    lay_out_tree(before, fs::path(dir));
    put_state(dir, state);
}

Replay replay(const Tree& before, const std::string& root, const std::vector<Op>& ops, const std::string& dir,
              const std::function<bool(const std::string&, const State&)>& judge,
              const std::vector<std::string>& ignored, size_t full_limit) {
    // The recorder logs names with their folders resolved, so the root must be resolved too or no
    // name would match it.
    const std::string real_root = fs::weakly_canonical(root).string();
    Model model(before, real_root, ops, ignored);
    const std::vector<Change>& changes = model.changes();
    Replay r;
    r.final_state = model.build(changes.size(), [](size_t) { return true; });
    lay_out_tree(before, dir);

    std::set<std::string> seen;
    // The changes of each file and folder made since its last fsync.
    std::map<std::string, std::vector<size_t>> pending;
    // point is the number of changes made before the crash, and the loop includes the crash after
    // the last one.
    for (size_t point = 0; point <= changes.size(); ++point) {
        ++r.points;
        std::vector<const std::vector<size_t>*> open;
        for (const auto& [object, list] : pending)
            if (!list.empty()) open.push_back(&list);
        // A choice: how many of each open object's pending changes land.
        std::vector<std::vector<size_t>> choices;
        size_t combinations = 1;
        for (const auto* list : open) {
            // A list of k changes can be cut in k + 1 places, so lists of 2 and 3 give 3 * 4 = 12
            // combinations. Stopping once past the limit keeps the product from growing further.
            combinations *= list->size() + 1;
            if (combinations > full_limit) break;
        }
        if (combinations <= full_limit) {
            // Counts like an odometer, first object fastest: sizes 1 and 2 give 00, 10, 01, 11,
            // 02, 12. With nothing open it yields a single empty choice, the state where
            // everything landed.
            std::vector<size_t> cut(open.size(), 0);
            for (;;) {
                choices.push_back(cut);
                size_t j = 0;
                while (j < open.size() && ++cut[j] > open[j]->size()) cut[j++] = 0;
                if (j == open.size()) break;
            }
        } else {
            // Too many to try them all, so one object is cut at each place while the others land
            // fully or not at all. Three lists of 9 give 3 * 10 * 2 = 60 choices instead of 1000;
            // repeats among them are dropped below.
            std::vector<size_t> whole, none(open.size(), 0);
            for (const auto* list : open) whole.push_back(list->size());
            for (size_t j = 0; j < open.size(); ++j)
                for (size_t c = 0; c <= open[j]->size(); ++c) {
                    for (auto base : {whole, none}) {
                        base[j] = c;
                        choices.push_back(base);
                    }
                }
        }
        for (const std::vector<size_t>& cut : choices) {
            // A pending change lands when it is among the first cut of its object's.
            std::set<size_t> lost;
            // Within one object changes land in order: a cut of 1 in the list 4, 7, 9 loses 7 and
            // 9. Between objects there is no order, so a rename can land while the bytes written
            // before it are lost. Changes already synced are in no list and so always land.
            for (size_t j = 0; j < open.size(); ++j)
                for (size_t k = cut[j]; k < open[j]->size(); ++k) lost.insert((*open[j])[k]);
            State s = model.build(point, [&](size_t i) { return !lost.count(i); });
            s.point = point;
            // The op that would have come next, or the number of ops when the run was complete.
            s.recorded = point < changes.size() ? changes[point].recorded : ops.size();
            ++r.built;
            // Different cuts and points often give the same tree, and the judge sees each distinct
            // one once. built counts the repeats, states does not.
            if (!seen.insert(key_of(s)).second) continue;
            ++r.states;
            put_state(dir, s);
            const bool go_on = judge(dir, s);
            // Done before the early return, so the directory is put back even when the judge stops
            // the replay.
            take_back(before, dir, s);
            if (!go_on) return r;
        }
        if (point == changes.size()) break;
        const Change& c = changes[point];
        std::vector<size_t>& list = pending[c.object];
        // A sync settles just its own object: after a file's fsync its bytes are secure, but a
        // rename of it stays open until its folder is synced.
        if (c.kind == Op::Sync || c.kind == Op::DirSync) list.clear();
        else list.push_back(point);
    }
    return r;
}

}  // namespace crash
