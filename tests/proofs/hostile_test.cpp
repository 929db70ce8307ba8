// Damaged, strange and hostile files in every place the door reads from,
// and hostile typing. Each case lays out a sample board, plants its damage,
// runs the real door in a pseudo-terminal and judges it from outside: the
// message it gives, its exit code, that it ended by itself within its limit,
// the CPU it took, no sanitizer report, and that nothing was stored or
// changed that should not be.
#include <gtest/gtest.h>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/proofs/proof_support.h"

namespace fs = std::filesystem;

namespace {

const long kSlowdown = proof::slowdown();

constexpr int kLimitMs = 30000;     // a case's door ends by itself within this
constexpr long kCpuMs = 2000;       // and takes at most this much CPU
constexpr long kPasteCpuMs = 1000;  // a megabyte typed costs less than this
constexpr size_t kMegabyte = 1 << 20;
constexpr size_t kSessionOutput = 64 * 1024;  // a whole session's screens, with room

const std::string kPause = "[Hit a key]";

// What a case's door must leave behind.
enum class Stored {
    Nothing,  // DAILY.DBF as it was before
    Check,    // the caller's check added to the records DAILY.DBF held
};

struct Expect {
    int code;           // exit code
    std::string shows;  // in the door's output, byte for byte; empty: no text required
    Stored stored;
    bool flag = false;           // ABORTED.1 left behind
    std::string check = "1234";  // the check number stored
    bool or_abandoned = false;   // an abandoned session (exit 1, flag, nothing stored) is sound too
};

// The door's run: how it ended and what it cost.
struct Run {
    int code = -1;
    int signal = 0;
    bool ended = false;
    long cpu_ms = -1;
    std::string raw;
    std::string screen;
};

using Plant = std::function<void(const test::E2EBoard&)>;
using Drive = std::function<void(test::PtySession&)>;

struct Case {
    const char* name;
    Plant plant;
    Expect expect;
    Drive drive = {};  // the caller's typing; the whole checking session when empty
    long cpu_ms = kCpuMs;
    size_t typed = 0;  // bytes typed beyond a session's answers
};

using proof::slurp;
using proof::spit;

// The files a case's damage goes into, relative to the board.
const std::string kDrop = "node1/XTRN.DAT";
const std::string kIntr = "node1/INTRSBBS.DAT";
const std::string kNodes = "ctrl/NODE.DAB";
const std::string kNames = "data/USER/NAME.DAT";
const std::string kCfg = "door/KORVAL.CFG";
const std::string kAmount = "door/AMOUNT.1";
const std::string kDay = "door/DAILY.DBF";
const std::string kLog = "door/KORVAL.LOG";
const std::string kFlag = "door/ABORTED.1";
const std::string kSequence = "door/sequence.num";
const std::string kShd = "data/MAIL.SHD";
const std::string kSdt = "data/MAIL.SDT";
const std::string kSid = "data/MAIL.SID";
const std::string kSda = "data/MAIL.SDA";
const std::string kNodeMsg = "data/MSGS/N001.MSG";
const std::string kUserMsg = "data/MSGS/0002.MSG";
const std::string kWelcome = "door/welcome.msg";
const std::string kCheckPanel = "door/ktrinfo.msg";
const std::string kOutside = "outside/target";  // where planted links point

// Pseudo-random bytes from a fixed seed: binary junk, the same in every run,
// with no pattern a parser could like.
std::string binary(size_t n) {
    std::string s(n, '\0');
    unsigned x = 2463534242u;
    for (char& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

std::string crlf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

// Plants: each puts one kind of damage in the place of one file.
Plant removed(std::string rel) {
    return [rel](const test::E2EBoard& b) { fs::remove(b.root + "/" + rel); };
}
Plant folder(std::string rel) {
    return [rel](const test::E2EBoard& b) {
        fs::remove(b.root + "/" + rel);
        fs::create_directories(b.root + "/" + rel + "/inside");
    };
}
Plant fifo(std::string rel) {
    return [rel](const test::E2EBoard& b) {
        fs::remove(b.root + "/" + rel);
        ASSERT_EQ(::mkfifo((b.root + "/" + rel).c_str(), 0600), 0);
    };
}
Plant content(std::string rel, std::string bytes) {
    return [rel, bytes](const test::E2EBoard& b) { spit(b.root + "/" + rel, bytes); };
}
Plant truncated(std::string rel, size_t keep) {
    return [rel, keep](const test::E2EBoard& b) {
        fs::resize_file(b.root + "/" + rel, std::min<size_t>(keep, fs::file_size(b.root + "/" + rel)));
    };
}
// The file's lines with line n (from 1) replaced.
Plant line(std::string rel, size_t n, std::string text) {
    return [rel, n, text](const test::E2EBoard& b) {
        std::vector<std::string> lines = lines_of(slurp(b.root + "/" + rel));
        if (lines.size() < n) lines.resize(n);
        lines[n - 1] = text;
        spit(b.root + "/" + rel, crlf(lines));
    };
}
// A symbolic link in the file's place, to a file outside the door's reach
// (with the file's own content when keep is set) or to a FIFO.
Plant link_out(std::string rel, bool keep = true) {
    return [rel, keep](const test::E2EBoard& b) {
        const std::string path = b.root + "/" + rel;
        if (keep && fs::exists(path))
            fs::copy_file(path, b.root + "/" + kOutside, fs::copy_options::overwrite_existing);
        fs::remove(path);
        fs::create_symlink(b.root + "/" + kOutside, path);
    };
}
Plant link_to_fifo(std::string rel) {
    return [rel](const test::E2EBoard& b) {
        fs::remove(b.root + "/" + kOutside);
        ASSERT_EQ(::mkfifo((b.root + "/" + kOutside).c_str(), 0600), 0);
        fs::remove(b.root + "/" + rel);
        fs::create_symlink(b.root + "/" + kOutside, b.root + "/" + rel);
    };
}
Plant dangling(std::string rel) {
    return [rel](const test::E2EBoard& b) {
        fs::remove(b.root + "/" + rel);
        fs::create_symlink(b.root + "/nowhere/at/all", b.root + "/" + rel);
    };
}
Plant both(Plant a, Plant b) {
    return [a, b](const test::E2EBoard& board) {
        a(board);
        b(board);
    };
}
// A day with one check (1111) stored by an earlier caller on node 2.
Plant earlier_check() {
    return [](const test::E2EBoard& b) {
        auto s = b.start({}, 2);
        const auto steps = proof::checking_steps("1111");
        ASSERT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
        ASSERT_EQ(s->wait_exit(30000), 0) << s->screen();
    };
}

// Finds each new "[Hit a key]" once; scans only what arrived since the
// last look, so a door that writes megabytes costs the judge little.
class Pauses {
public:
    explicit Pauses(const test::PtySession& s) : s_(s) {}
    bool waiting() {
        const std::string& raw = s_.raw();
        if (found_ != std::string::npos) return true;
        found_ = raw.find(kPause, scanned_);
        if (found_ == std::string::npos) scanned_ = raw.size() < kPause.size() ? 0 : raw.size() - kPause.size() + 1;
        return found_ != std::string::npos;
    }
    void answered() {
        scanned_ = found_ + 1;
        found_ = std::string::npos;
    }

private:
    const test::PtySession& s_;
    size_t scanned_ = 0;
    size_t found_ = std::string::npos;
};

// Answers the steps in order, and every pause that comes between them;
// returns at the first prompt that does not come.
void answer(test::PtySession& s, const std::vector<proof::Step>& steps) {
    Pauses pauses(s);
    for (size_t i = 0; i < steps.size();) {
        const auto on_screen = [&] { return s.screen().find(steps[i].prompt) != std::string::npos; };
        if (!s.wait_for([&] { return !s.running() || pauses.waiting() || on_screen(); }, 8000)) return;
        if (pauses.waiting()) {
            pauses.answered();
            s.settle(30);
            s.type("x");
            continue;
        }
        if (!on_screen()) return;
        s.settle(60);
        s.type(steps[i].keys);
        ++i;
    }
}

// Lets the door run to its end within limit_ms, answering every pause; its
// exit code, -1 when it did not end.
int finish(test::PtySession& s, int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    const auto left = [&] {
        return static_cast<int>(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count()));
    };
    Pauses pauses(s);
    while (s.running() && left() > 0) {
        if (!s.wait_for([&] { return !s.running() || pauses.waiting(); }, left())) break;
        if (!s.running()) break;
        pauses.answered();
        s.settle(30);
        s.type("x");
    }
    return s.wait_exit(std::max(left(), 1));
}

// Waits until the door has written nothing for quiet_ms, at most limit_ms.
void until_quiet(test::PtySession& s, int quiet_ms, int limit_ms) {
    size_t seen = s.raw().size();
    auto last = std::chrono::steady_clock::now();
    const auto quiet = std::chrono::milliseconds(quiet_ms);
    s.wait_for(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (s.raw().size() != seen) seen = s.raw().size(), last = now;
            return !s.running() || now - last >= quiet;
        },
        limit_ms);
}

// Typing: keys at the prompt of one step, then the line drops.
Drive at_prompt_then_hangup(size_t step, std::string keys) {
    return [step, keys](test::PtySession& s) {
        const auto steps = proof::checking_steps();
        answer(s, std::vector<proof::Step>(steps.begin(), steps.begin() + static_cast<long>(step)));
        ASSERT_TRUE(s.wait_text(steps[step].prompt, 8000)) << s.screen();
        s.settle(60);
        s.type(keys);
        until_quiet(s, 500, kLimitMs);
        s.hangup();
    };
}
// Typing: keys in place of some steps' answers, and the rest of the session.
Drive in_place_of(std::vector<std::pair<size_t, std::string>> answers) {
    return [answers](test::PtySession& s) {
        auto steps = proof::checking_steps();
        for (const auto& [step, keys] : answers) steps[step].keys = keys;
        answer(s, steps);
    };
}
Drive in_place_of(size_t step, std::string keys) { return in_place_of({{step, keys}}); }
// The address the drop file did not give, typed by the caller.
const std::vector<std::pair<size_t, std::string>> kTypedAddress = {{5, "12 Main Street\r"},
                                                                   {6, "Toronto\r"},
                                                                   {7, "ON\r"},
                                                                   {8, "M5V 2T6\r"}};
// True once the process catches SIGINT (its handlers are in), read from
// /proc; waits at most 5 s. Before that moment a key like Ctrl-C reaches a
// program that is not the door yet (the test's own child before exec, the
// loader), which no door can answer for.
bool handlers_in(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(f, line))
            if (line.rfind("SigCgt:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))))
                return true;
        ::usleep(10000);
    }
    return false;
}

Drive before_anything(std::string keys) {
    return [keys](test::PtySession& s) {
        EXPECT_TRUE(handlers_in(s.pid())) << "the door never caught SIGINT";
        s.type(keys);
        answer(s, proof::checking_steps());
    };
}

std::string repeat(const std::string& unit, size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
}

const Expect kStored{0, "All Done......", Stored::Check};
const Expect kStoredOrAbandoned{0, "All Done......", Stored::Check, false, "1234", true};
const Expect kNotSetUp{1, "This check payment door is not set up yet.", Stored::Nothing, true};
const Expect kDropRefused{1, "Can't open ", Stored::Nothing};
const Expect kKitRefused{1, "\r\n\aError opening ", Stored::Nothing};
const Expect kNoAmount{1, "This file MUST exist in the KORVALs Directory for this module to function.", Stored::Nothing,
                       true};
const Expect kBadAmount{1, "The amount must be above 0 and at most 9999.99", Stored::Nothing, true};
const Expect kDayFull{1, "The Database has reached its maximum record length", Stored::Nothing, true};
const Expect kAbandoned{1, "", Stored::Nothing, true};

std::vector<Case> cases() {
    const std::string huge = "99999999999999999999999999999999";
    const std::string long_line(100000, 'W');
    std::vector<Case> c = {
        // The drop file.
        {"drop file missing", removed(kDrop), kDropRefused},
        {"drop file a folder", folder(kDrop), kDropRefused},
        {"drop file a FIFO", fifo(kDrop), kDropRefused},
        {"drop file a link to a FIFO", link_to_fifo(kDrop), kDropRefused},
        {"drop file a dangling link", dangling(kDrop), kDropRefused},
        {"drop file empty", content(kDrop, ""), {1, "XTRN.DAT ends after line 0", Stored::Nothing}},
        {"drop file cut after ten lines", truncated(kDrop, 120), {1, "XTRN.DAT ends after line", Stored::Nothing}},
        {"drop file binary", content(kDrop, binary(8192)), kKitRefused},
        {"drop file user name line of 100000 bytes", line(kDrop, 1, "John Caller" + std::string(100000, ' ')), kStored},
        {"drop file huge time left and screen lines", both(line(kDrop, 9, huge), line(kDrop, 11, huge)), kStored},
        {"drop file negative time left and screen lines", both(line(kDrop, 9, "-1"), line(kDrop, 11, "-40")), kStored},
        {"drop file zero screen lines", line(kDrop, 11, "0"), kStored},
        {"drop file node number beyond the node file", line(kDrop, 8, "250"), kStored},
        {"drop file control directory of 100000 bytes", line(kDrop, 5, "." + long_line), kKitRefused},
        {"drop file huge count of external programs", line(kDrop, 32, "65535"), kStored, in_place_of(kTypedAddress)},
        // The modem status address handed over once.
        {"INTRSBBS.DAT a folder", folder(kIntr), kStored},
        {"INTRSBBS.DAT a FIFO", fifo(kIntr), kStored},
        {"INTRSBBS.DAT binary", content(kIntr, binary(4096)), kStored},
        // The host's node and user files.
        {"NODE.DAB missing", removed(kNodes), kKitRefused},
        {"NODE.DAB a folder", folder(kNodes), kKitRefused},
        {"NODE.DAB a FIFO", fifo(kNodes), kKitRefused},
        {"NODE.DAB cut to 7 bytes", truncated(kNodes, 7), kStored},
        {"NODE.DAB binary, node 1 asked to stop", content(kNodes, binary(30)), kAbandoned},
        {"NAME.DAT missing", removed(kNames), kKitRefused},
        {"NAME.DAT a folder", folder(kNames), kKitRefused},
        {"NAME.DAT a FIFO", fifo(kNames), kKitRefused},
        {"NAME.DAT empty", content(kNames, ""), kNotSetUp},
        // The configuration.
        {"KORVAL.CFG missing", removed(kCfg), kNotSetUp},
        {"KORVAL.CFG a folder", folder(kCfg), kNotSetUp},
        {"KORVAL.CFG a FIFO", fifo(kCfg), kNotSetUp},
        {"KORVAL.CFG a link to a FIFO", link_to_fifo(kCfg), kNotSetUp},
        {"KORVAL.CFG empty", content(kCfg, ""), kNotSetUp},
        {"KORVAL.CFG binary", content(kCfg, binary(4096)), kNotSetUp},
        {"KORVAL.CFG merchant line of 100000 bytes", line(kCfg, 1, "12345" + long_line), kStored},
        {"KORVAL.CFG merchant ID with symbols", line(kCfg, 1, "1-3!"), kNotSetUp},
        {"KORVAL.CFG maintenance user 0", line(kCfg, 8, "0"), kNotSetUp},
        {"KORVAL.CFG maintenance user negative", line(kCfg, 8, "-1"), kNotSetUp},
        {"KORVAL.CFG maintenance user huge", line(kCfg, 8, huge), kNotSetUp},
        {"KORVAL.CFG check option not T or F", line(kCfg, 6, "\x01"), kNotSetUp},
        // The amount file.
        {"amount file missing", removed(kAmount), kNoAmount},
        {"amount file a folder", folder(kAmount), kNoAmount},
        {"amount file a FIFO", fifo(kAmount), kNoAmount},
        {"amount file a link", link_out(kAmount), kNoAmount},
        {"amount file description of 100000 bytes", line(kAmount, 1, long_line), kStored},
        {"amount file huge", line(kAmount, 2, huge), kBadAmount},
        {"amount file negative", line(kAmount, 2, "-25.00"), kBadAmount},
        {"amount file binary", content(kAmount, binary(4096)), kBadAmount},
        // The files the door writes in place.
        {"KORVAL.LOG a link out of the door", link_out(kLog, false), {0, "ERROR WRITING LOG FILE", Stored::Check}},
        {"KORVAL.LOG a FIFO", fifo(kLog), {0, "ERROR WRITING LOG FILE", Stored::Check}},
        {"KORVAL.LOG a folder", folder(kLog), {0, "ERROR WRITING LOG FILE", Stored::Check}},
        {"abort flag a link out of the door", both(removed(kAmount), link_out(kFlag, false)), kNoAmount},
        // The day's file, with an earlier caller's check in it.
        {"DAILY.DBF a folder", folder(kDay), {1, "", Stored::Nothing, true}},
        {"DAILY.DBF a FIFO", fifo(kDay), {1, "", Stored::Nothing, true}},
        {"DAILY.DBF cut short",
         both(earlier_check(),
              [](const test::E2EBoard& b) {
                  fs::resize_file(b.root + "/" + kDay, fs::file_size(b.root + "/" + kDay) - 200);
              }),
         {1, "FILE CORRUPT - UNABLE TO READ", Stored::Nothing, true}},
        {"DAILY.DBF binary", content(kDay, binary(4096)), {1, "FILE CORRUPT - UNABLE TO READ", Stored::Nothing, true}},
        {"DAILY.DBF counting 4 billion records",
         both(earlier_check(),
              [](const test::E2EBoard& b) {
                  std::string d = slurp(b.root + "/" + kDay);
                  d.replace(4, 4, "\xff\xff\xff\xff");
                  spit(b.root + "/" + kDay, d);
              }),
         {1, "FILE CORRUPT - UNABLE TO READ", Stored::Nothing, true}},
        {"DAILY.DBF a link out of the door", both(earlier_check(), link_out(kDay)), kStored},
        // The sequence counter.
        {"sequence.num huge", content(kSequence, huge + "\r\n"), kDayFull},
        {"sequence.num negative", content(kSequence, "-7\r\n"), kStored},
        {"sequence.num binary", content(kSequence, binary(4096)), kStored},
        {"sequence.num a line of 100000 digits", content(kSequence, std::string(100000, '1')), kDayFull},
        {"sequence.num a folder", folder(kSequence), {1, "SEQUENCE.NUM", Stored::Nothing, true}},
        {"sequence.num a FIFO", fifo(kSequence), {1, "SEQUENCE.NUM", Stored::Nothing, true}},
        // The message base: the check is stored, the posting fails.
        {"base header file cut short", truncated(kShd, 10), {0, " returned ", Stored::Check}},
        {"base header file binary", content(kShd, binary(4096)), {0, " returned ", Stored::Check}},
        {"base data file a FIFO", fifo(kSdt), {0, " returned ", Stored::Check}},
        {"base index file a folder", folder(kSid), {0, " returned ", Stored::Check}},
        {"base index file binary", content(kSid, binary(4096)), {0, "", Stored::Check}},
        {"base allocation file a link out", link_out(kSda), {0, "", Stored::Check}},
        // Node and user messages waiting for the caller.
        {"node message file a folder", folder(kNodeMsg), kStored},
        {"node message file a FIFO", fifo(kNodeMsg), kStored},
        {"node message file of a megabyte binary", content(kNodeMsg, binary(kMegabyte)), kStored},
        {"short message file a FIFO", fifo(kUserMsg), kStored},
        // Display files.
        {"welcome screen missing", removed(kWelcome), {0, "File not Found: ", Stored::Check}},
        {"welcome screen a folder", folder(kWelcome), {0, "File not Found: ", Stored::Check}},
        {"welcome screen a FIFO", fifo(kWelcome), {0, "File not Found: ", Stored::Check}},
        {"welcome screen binary", content(kWelcome, binary(65536)), kStored},
        {"welcome screen of 4 megabytes in long lines",
         content(kWelcome, repeat(std::string(99998, 'W') + "\r\n", 4 * kMegabyte)), kStored},
        {"check panel one line of 100000 bytes", content(kCheckPanel, long_line), kStored},
        {"check panel a link to a FIFO", link_to_fifo(kCheckPanel), {0, "File not Found: ", Stored::Check}},
    };
    // Terminal input.
    const std::string flood = repeat(std::string("\x15\x10\x1b\0", 4), kMegabyte);
    const std::string name_paste = std::string(kMegabyte, 'a') + std::string(40, '\b') + "John Caller\r";
    const std::vector<Case> typed = {
        {"binary junk at the first name", {}, kAbandoned, at_prompt_then_hangup(3, binary(65536)), kCpuMs, 65536},
        {"a megabyte of ESC at the first name",
         {},
         kAbandoned,
         at_prompt_then_hangup(3, std::string(kMegabyte, '\x1b')),
         kPasteCpuMs,
         kMegabyte},
        {"a megabyte of half escape sequences at the first name",
         {},
         kAbandoned,
         at_prompt_then_hangup(3, repeat("\x1b[", kMegabyte)),
         kPasteCpuMs,
         kMegabyte},
        {"a megabyte of hot keys, ESC and NUL at the first name",
         {},
         kAbandoned,
         at_prompt_then_hangup(3, flood),
         kPasteCpuMs,
         flood.size()},
        {"a megabyte pasted into the first name",
         {},
         kStored,
         in_place_of(3, name_paste),
         kPasteCpuMs,
         name_paste.size()},
        {"a megabyte pasted into the check number",
         {},
         {0, "All Done......", Stored::Check, false, "777777"},
         in_place_of(10, std::string(kMegabyte, '7') + "\r"),
         kPasteCpuMs,
         kMegabyte},
        // A break in the first moment is taken like one at any other: the
        // door goes on, or the first question takes it as a No.
        {"Ctrl-C before the door is ready", {}, kStoredOrAbandoned, before_anything("\x03")},
    };
    c.insert(c.end(), typed.begin(), typed.end());
    return c;
}

Run run_door(const test::E2EBoard& board, const Case& k) {
    auto s = board.start({}, 1);
    if (k.drive) k.drive(*s);
    else answer(*s, proof::checking_steps());
    Run r;
    r.code = finish(*s, kLimitMs);
    r.ended = !s->running();
    r.cpu_ms = s->cpu_ms();
    r.signal = s->term_signal();
    r.raw = s->raw();
    r.screen = s->screen();
    return r;
}

void run_case(const Case& k) {
    SCOPED_TRACE(k.name);
    auto owned = proof::new_board();
    const test::E2EBoard& board = *owned;
    fs::create_directories(board.root + "/outside");
    spit(board.root + "/" + kOutside, "outside the door's reach\r\n");
    if (k.plant) k.plant(board);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string day_before = slurp(board.root + "/" + kDay);
    const proof::Day held = proof::read_day(board.root + "/" + kDay);
    const std::string cfg_before = slurp(board.root + "/" + kCfg);
    const std::string outside_before = slurp(board.root + "/" + kOutside);

    const auto started = std::chrono::steady_clock::now();
    const Run r = run_door(board, k);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    std::printf("[ hostile  ] %-55s %s, %ld ms, CPU %ld ms, %zu bytes out\n", k.name,
                proof::describe_exit(r.code).c_str(), ms, r.cpu_ms, r.raw.size());
    ASSERT_TRUE(r.ended) << "the door did not end within " << kLimitMs << " ms\n" << r.screen;
    EXPECT_EQ(r.signal, 0) << "the door died by a signal\n" << r.screen;
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(r.raw.find(report), std::string::npos) << r.raw.substr(r.raw.find(report), 2000);
    const Expect& expect = k.expect.or_abandoned && r.code == 1 ? kAbandoned : k.expect;
    EXPECT_EQ(r.code, expect.code) << r.screen;
    EXPECT_NE(r.raw.find(expect.shows), std::string::npos) << "the door did not show \"" << expect.shows << "\"\n"
                                                           << r.screen;
    EXPECT_LE(r.cpu_ms, k.cpu_ms * kSlowdown) << "CPU time";
    // Typing costs output of a small multiple of its size, beyond a whole
    // session's screens.
    if (k.typed) {
        EXPECT_LE(r.raw.size(), kSessionOutput + 4 * k.typed) << "output bytes";
    }
    EXPECT_EQ(fs::exists(board.door() + "/ABORTED.1"), expect.flag);

    // Nothing changed that should not be.
    EXPECT_EQ(slurp(board.root + "/" + kCfg), cfg_before) << "KORVAL.CFG was written";
    if (!outside_before.empty()) {
        EXPECT_EQ(slurp(board.root + "/" + kOutside), outside_before) << "a file outside the door was written";
    }
    const proof::Day day = proof::read_day(board.root + "/" + kDay);
    if (expect.stored == Stored::Nothing) {
        EXPECT_EQ(slurp(board.root + "/" + kDay), day_before) << "DAILY.DBF changed";
    } else {
        ASSERT_TRUE(day.valid) << day.why;
        EXPECT_EQ(day.dbfread, static_cast<int>(day.count)) << day.dbfread_why;
        ASSERT_EQ(day.count, (held.valid ? held.count : 0) + 1);
        EXPECT_EQ(day.check_numbers.back(), expect.check);
        for (size_t i = 0; held.valid && i < held.count; ++i)
            EXPECT_EQ(day.check_numbers[i], held.check_numbers[i]) << "an earlier transaction changed";
    }
}

TEST(Hostile, DamagedFilesAndHostileTyping) {
    // CKORVAL_HOSTILE=text runs only the cases whose names hold it.
    std::vector<Case> all = cases();
    if (const char* only = std::getenv("CKORVAL_HOSTILE")) {
        std::erase_if(all, [&](const Case& k) { return std::string(k.name).find(only) == std::string::npos; });
        // A misspelt filter must not pass by running nothing.
        ASSERT_FALSE(all.empty()) << "CKORVAL_HOSTILE=" << only << " names no case";
    }
    std::printf("[ proof    ] %zu hostile files and inputs\n", all.size());
    proof::in_parallel(static_cast<int>(all.size()), [&](int i) { run_case(all[static_cast<size_t>(i)]); });
}

}  // namespace
