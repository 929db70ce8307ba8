/*
 * Stages sessions of the door on sample boards and then judges the files they leave. A proof gets
 * a board, may widen it to more nodes, starts a program on one of them, types its way through a
 * table of steps up to some point, and waits for the exit. The readers then take the stored files
 * straight from disk and report what they hold. Laying out boards and reading message bases go
 * through one mutex, so proofs can run their jobs on parallel threads.
 */
#include "tests/proofs/proof_support.h"

#include "tests/support/dbf_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "doorkit/nodes.h"
#include "mblib/mblib.h"

namespace fs = std::filesystem;

namespace proof {

int scale() {
    const char* s = std::getenv("CKORVAL_STRESS");
    // atoi gives 0 for text that is no number, so an unset, unreadable, zero or negative setting
    // ends up as 1.
    const int n = s ? std::atoi(s) : 1;
    return n < 1 ? 1 : n;
}

int slowdown() {
#if defined(__SANITIZE_ADDRESS__)
    return 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return 4;
#endif
#endif
    return 1;
}

std::vector<Step> checking_steps(const std::string& check_number) {
    return {
        {"Do you authorize", "Y"},
        {"Do you have a check", "Y"},
        {"Which account type", "C"},
        {"Type your first name", "\r"},
        {"If the account is in two names", "\r"},
        {"Type the street address", "\r"},
        {"Type the city printed", "\r"},
        {"Type the code, as ON", "\r"},
        {"Type the postal code", "\r"},
        {"Type it with the area code", "\r"},
        {"Type the number printed in the top right", check_number + "\r"},
        {"symbols at the bottom left", "12345-678\r"},
        {"The digits after the routing number", "99887766\r"},
        {"Type a number to change it", "s"},
        {"Which one (D, S or A)?", "D"},
        {"Type it after the province code", "1234567\r"},
        {"Thank you, your check has been accepted", "x"},
    };
}

bool run_steps(test::PtySession& s, const std::vector<Step>& steps, size_t from, size_t to, int timeout_ms) {
    // A range that reaches past the table stops at its last step, and an empty range types nothing
    // and returns true.
    for (size_t i = from; i < to && i < steps.size(); ++i) {
        if (!s.wait_text(steps[i].prompt, timeout_ms)) return false;
        s.settle(60);
        s.type(steps[i].keys);
    }
    return true;
}

int finish(test::PtySession& s, int timeout_ms) {
    const std::string pause = "[Hit a key]";
    // A pause already in the output counts as answered, so one showing when finish is called gets
    // no key. The offset kept is one past the start of that pause: with the text at 200 it is 201,
    // and the next search skips it.
    size_t answered = s.raw().rfind(pause);
    answered = answered == std::string::npos ? 0 : answered + 1;
    const auto next_pause = [&] { return s.raw().find(pause, answered); };
    while (s.running()) {
        // The wait must also end on exit, since a door that is done shows no further pause. A
        // timeout leaves the loop, and wait_exit then settles the result.
        if (!s.wait_for([&] { return !s.running() || next_pause() != std::string::npos; }, timeout_ms)) break;
        if (!s.running()) break;
        answered = next_pause() + 1;
        s.settle(30);
        s.type("x");
    }
    return s.wait_exit(timeout_ms);
}

void in_parallel(int n, const std::function<void(int)>& job) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    const int threads = std::min(n, 6);
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            // The atomic counter hands each index to one thread, so jobs of uneven length balance
            // out. With n = 8, six threads share the indexes 0 to 7; with n of zero or less no
            // thread starts. Jobs run side by side in one process and must be thread-safe.
            for (int i; (i = next++) < n;) job(i);
        });
    for (auto& t : pool) t.join();
}

namespace {
std::mutex library;
}  // namespace

std::unique_ptr<test::E2EBoard> new_board() {
    std::lock_guard<std::mutex> hold(library);
    return std::make_unique<test::E2EBoard>();
}

std::string slurp(const std::string& path) {
    std::error_code ec;
    // The error code keeps a failed lookup from throwing, so a missing file reads like an empty
    // one.
    if (!fs::is_regular_file(path, ec)) return "";
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without CRLF is kept, and a closing CRLF adds no empty line: "a\r\n\r\nb"
        // gives a, an empty line and b.
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

unsigned le(const std::string& b, size_t at, int bytes) {
    unsigned v = 0;
    // Goes from the highest byte down, so the bytes 34 12 give 0x1234. The cast stops bytes from
    // 0x80 up from being sign-extended.
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return s.substr(i);
}

}  // namespace

void add_nodes(const test::E2EBoard& board, int n) {
    const std::vector<std::string> model = lines_of(slurp(board.node_dir(1) + "XTRN.DAT"));
    for (int node = 1; node <= n; ++node) {
        fs::create_directories(board.node_dir(node));
        // Nodes 1 and 2 keep their own drop file; later ones start from node 1's, read before the
        // loop rewrites it.
        std::vector<std::string> lines = node <= 2 ? lines_of(slurp(board.node_dir(node) + "XTRN.DAT")) : model;
        if (lines.size() > 7) {
            lines[6] = std::to_string(n);     // nodes on the board
            lines[7] = std::to_string(node);  // this node
        }
        spit(board.node_dir(node) + "XTRN.DAT", join_lines(lines));
        if (node > 2) spit(board.door() + "/AMOUNT." + std::to_string(node), slurp(board.door() + "/AMOUNT.1"));
    }
    spit(board.root + "/ctrl/NODE.DAB",
         std::string(static_cast<size_t>(NODE_RECORD_LEN) * static_cast<size_t>(n), '\0'));
}

std::unique_ptr<test::PtySession> start_program(const test::E2EBoard& board, const std::string& program, int node,
                                                const std::vector<std::pair<std::string, std::string>>& env) {
    auto e = board.env(node);
    e.insert(e.end(), env.begin(), env.end());
    return std::make_unique<test::PtySession>(std::vector<std::string>{test::bin_path(program)}, board.door(), e);
}

Day read_day(const std::string& path) {
    Day d;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        d.valid = true;
        d.dbfread = 0;
        return d;
    }
    if (!S_ISREG(st.st_mode)) {
        d.why = "not a regular file";  // and not read: a FIFO would block the reader
        return d;
    }
    const std::string b = slurp(path);
    if (b.size() < 32) {
        d.why = "shorter than its header";
        return d;
    }
    d.count = le(b, 4, 4);
    const unsigned header = le(b, 8, 2), width = le(b, 10, 2);
    if (b[0] != '\x03' || header < 33 || width == 0 || header > b.size()) {
        d.why = "header damaged";
        return d;
    }
    // The size must match to the byte: a 97-byte header, 3 records of 21 bytes and the end mark
    // make 97 + 63 + 1 = 161.
    if (b.size() != header + static_cast<size_t>(d.count) * width + 1 || b.back() != '\x1a') {
        d.why = "size " + std::to_string(b.size()) + " does not match " + std::to_string(d.count) + " records";
        return d;
    }
    // The columns: 32-byte descriptors up to the 0x0D mark.
    size_t number_at = 0, number_len = 0, id_at = 0, id_len = 0, offset = 1;
    for (size_t at = 32; at + 32 <= header && b[at] != '\x0d'; at += 32) {
        const std::string name = b.substr(at, strnlen(b.data() + at, 11));
        const size_t len = static_cast<unsigned char>(b[at + 16]);
        if (name == "CK_NUMBER") number_at = offset, number_len = len;
        if (name == "TRANS_ID") id_at = offset, id_len = len;
        offset += len;
    }
    if (offset != width) {
        d.why = "columns do not add up to the record width";
        return d;
    }
    for (unsigned i = 0; i < d.count; ++i) {
        const size_t rec = header + static_cast<size_t>(i) * width;
        if (b[rec] != ' ' && b[rec] != '*') {
            d.why = "record " + std::to_string(i + 1) + " has no deletion mark";
            return d;
        }
        // Records marked deleted are collected too. A column that the header lacks has length 0
        // and leaves its list empty.
        if (number_len) d.check_numbers.push_back(trim(b.substr(rec + number_at, number_len)));
        if (id_len) d.trans_ids.push_back(trim(b.substr(rec + id_at, id_len)));
    }
    d.valid = true;
    d.dbfread = test::dbfread_records(path, &d.dbfread_why);
    return d;
}

Log read_log(const std::string& path) {
    Log l;
    const std::string b = slurp(path);
    const std::string start = "Placed the following order on :";
    for (size_t at = b.find(start); at != std::string::npos; at = b.find(start, at + 1)) ++l.records;
    // An empty or missing log counts as whole; otherwise the last four bytes must be the closing
    // colour codes.
    l.whole = b.empty() || (b.size() >= 4 && b.compare(b.size() - 4, 4, "\1p\1l") == 0);
    return l;
}

Base read_base(const std::string& path) {
    Base base;
    std::unique_lock<std::mutex> hold(library);
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    if (mb_open(10) == 0) {
        for (uint32_t i = 0;; ++i) {
            mb_message msg{};
            msg.index_pos = i;
            // The first index or header that cannot be read ends the count, while a message whose
            // text fails is passed over.
            if (mb_getmsgidx(msg) != 0 || mb_getmsghdr(msg) != 0) break;
            std::string text;
            if (mb_getmsgtxt(msg, text) == 0) ++base.readable;
            mb_freemsgmem(msg);
        }
        mb_close();
    }
    // The tool runs as a process of its own, so other threads may use the library meanwhile.
    hold.unlock();
    const std::string tool = test::bin_path("ckorval-mb");
    // Without the tool, consistent stays true and the report stays empty.
    if (::access(tool.c_str(), X_OK) == 0) {
        test::PtySession check({tool, "check", path}, fs::path(path).parent_path().string());
        const int code = check.wait_exit(30000);
        base.consistent = code == 0;
        base.report = check.screen();
    }
    return base;
}

std::string describe_exit(int code) {
    return code < 0 ? "killed or still running" : "exit code " + std::to_string(code);
}

}  // namespace proof
