/*
 * Stores and checks the callers' passwords as salted hashes, one text line per user. Setting a
 * password rewrites the whole file under a lock; checking one reads the file afresh, so a change
 * counts from the next login without a restart. The command line reaches the first path, and a
 * worker thread runs the second for the server's loop. Jobs go in and results come out through two
 * queues under one mutex, with an eventfd to wake the loop.
 */
#include "tools/telnet_passwd.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "platform/safefile.h"

namespace fs = std::filesystem;

namespace board {
namespace {

constexpr size_t kMaxPassword = 128;
constexpr size_t kMaxFile = 1 << 20;  // far beyond 65535 users' lines

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The login prompt takes printable ASCII only; so does the file's line.
bool printable(const std::string& s) {
    // Read as unsigned, bytes from 0x80 up fall above '~' and are refused. Line breaks are refused
    // too, so a name that passes cannot split its line in the file.
    for (unsigned char c : s)
        if (c < ' ' || c > '~') return false;
    return true;
}

std::string read_file(const std::string& path) {
    const int fd = plat::open_regular(path, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return {};
    std::string s;
    char buf[4096];
    ssize_t n;
    while (s.size() < kMaxFile && (n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// The line's number and name are the user's: the number first, the hash
// after the last colon, the name between.
bool line_is(const std::string& line, const KnownCaller& who, std::string* hash) {
    // Searching from both ends lets a name hold colons: "12:JO:E:HASH" gives number 12, name JO:E
    // and hash HASH. With fewer than two colons the line is nobody's.
    const size_t first = line.find(':'), last = line.rfind(':');
    if (first == std::string::npos || last == first) return false;
    if (line.substr(0, first) != std::to_string(who.number)) return false;
    if (line.substr(first + 1, last - first - 1) != upper(who.name)) return false;
    if (hash) *hash = line.substr(last + 1);
    return true;
}

// The setting is either a fresh salt or a whole stored hash, from which crypt takes the method,
// cost and salt again, so the same password gives the same string. A failure, null or a result
// starting with '*', becomes an empty string.
std::string hash_of(const std::string& password, const char* setting) {
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), setting, data.get());
    std::string out = h && h[0] != '*' ? h : "";
    explicit_bzero(data.get(), sizeof *data);
    return out;
}

std::string new_setting() {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library draws the salt from the system, so two users
    // with the same password get different hashes; the count of 0 asks for the default cost.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt)) return {};
    return salt;
}

// Equal without telling by its time where the first difference lies.
bool same(const std::string& a, const std::string& b) {
    // Differences pile up in diff, starting at 1 when the lengths differ: 'c' against 'd' adds
    // 0x07, and no later byte can clear it.
    unsigned char diff = a.size() != b.size();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// One line from standard input, unseen when it is a terminal.
bool read_secret(const char* prompt, std::string* out) {
    termios saved{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (tty) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also throws away input not yet read, so keys typed before the prompt do not
        // become part of the password.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "%s", prompt);
    }
    const bool got = static_cast<bool>(std::getline(std::cin, *out));
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!out->empty() && out->back() == '\r') out->pop_back();
    return got;
}

}  // namespace

std::string passwd_path(const std::string& board_dir) { return board_dir + "/serve/passwd"; }

bool set_password(const std::string& board_dir, const KnownCaller& who, const std::string& password,
                  std::string* error) {
    if (password.empty() || password.size() > kMaxPassword || !printable(password)) {
        *error = "a password is 1 to 128 printable ASCII characters";
        return false;
    }
    if (!printable(who.name)) {
        *error = "the user's name holds characters the login prompt does not take";
        return false;
    }
    const std::string dir = board_dir + "/serve";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Two changes at once would lose one of them: they take turns.
    const int lock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // This lock is on the directory itself, not on the lock file the server holds, so a password
    // can be changed while the server runs. It waits for its turn rather than failing.
    if (lock < 0 || flock(lock, LOCK_EX) != 0) {
        *error = "cannot lock " + dir;
        if (lock >= 0) close(lock);
        return false;
    }
    const std::string setting = new_setting();
    const std::string hash = setting.empty() ? "" : hash_of(password, setting.c_str());
    bool ok = !hash.empty();
    if (!ok) *error = "the system's crypt gives no yescrypt hash";
    if (ok) {
        std::istringstream old(read_file(passwd_path(board_dir)));
        std::string kept;
        // Other users' lines are copied as they are, without blank ones, and the new line goes
        // last. The lock must cover both this read and the write below.
        for (std::string line; std::getline(old, line);)
            if (!line.empty() && !line_is(line, who, nullptr)) kept += line + "\n";
        kept += std::to_string(who.number) + ":" + upper(who.name) + ":" + hash + "\n";
        ok = plat::write_file_atomic(passwd_path(board_dir), kept.data(), kept.size(), 0600);
        if (!ok) *error = "cannot write " + passwd_path(board_dir);
    }
    close(lock);
    return ok;
}

bool check_password(const std::string& board_dir, const KnownCaller& who, const std::string& password) {
    // A user without a line costs a hash all the same, so that the time
    // tells nobody which names have one.
    static const std::string dummy = new_setting();
    std::istringstream lines(read_file(passwd_path(board_dir)));
    std::string hash;
    bool found = false;
    for (std::string line; !found && std::getline(lines, line);) found = line_is(line, who, &hash);
    const std::string typed = hash_of(password, found ? hash.c_str() : dummy.c_str());
    // When crypt fails, typed is empty and would equal the empty hash of a line such as "7:ANN:";
    // the test for empty refuses that login.
    return found && !typed.empty() && same(typed, hash);
}

int passwd_command(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: board passwd DIR NAME\n");
        return 2;
    }
    const std::string dir = fs::absolute(argv[2]).string();
    KnownCaller who;
    if (!find_user(dir, argv[3], &who)) {
        std::fprintf(stderr, "board: %s has no user named %s\n", dir.c_str(), argv[3]);
        return 1;
    }
    std::string password, again;
    if (!read_secret("New password: ", &password)) {
        std::fprintf(stderr, "board: no password given\n");
        return 1;
    }
    // Only a terminal is asked twice; piped input supplies a single line.
    if (isatty(STDIN_FILENO) && (!read_secret("Again: ", &again) || again != password)) {
        std::fprintf(stderr, "board: the two passwords differ; nothing changed\n");
        return 1;
    }
    std::string error;
    const bool ok = set_password(dir, who, password, &error);
    explicit_bzero(password.data(), password.size());
    explicit_bzero(again.data(), again.size());
    if (!ok) {
        std::fprintf(stderr, "board: %s\n", error.c_str());
        return 1;
    }
    std::printf("Password set for %s (user %u) in %s\n", who.name.c_str(), who.number, passwd_path(dir).c_str());
    return 0;
}

LoginChecker::LoginChecker(std::string board_dir) : dir_(std::move(board_dir)) {
    fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts only once the eventfd exists, as work() writes to it for each result.
    if (fd_ >= 0) thread_ = std::thread([this] { work(); });
}

LoginChecker::~LoginChecker() {
    {
        std::lock_guard<std::mutex> g(mu_);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        stop_ = true;
    }
    cv_.notify_all();
    // The join comes before the rest: a hash under way may still write to fd_, and after it the
    // jobs left over can be wiped without the lock.
    if (thread_.joinable()) thread_.join();
    for (Job& j : jobs_) explicit_bzero(j.password.data(), j.password.size());
    if (fd_ >= 0) close(fd_);
}

void LoginChecker::submit(uint64_t id, const std::string& name, std::string& password) {
    {
        std::lock_guard<std::mutex> g(mu_);
        jobs_.push_back({id, name, password});
    }
    // The wipe must come before clear(), which sets the size to 0 and would leave nothing to
    // overwrite.
    explicit_bzero(password.data(), password.size());
    password.clear();
    cv_.notify_one();
}

std::vector<LoginChecker::Result> LoginChecker::take() {
    uint64_t n;
    // One read resets the counter, however many results it stands for. It comes before the swap: a
    // result added in between is taken now and at worst causes one empty wake-up, while the other
    // order could swallow its signal and leave it waiting.
    if (read(fd_, &n, sizeof n) < 0) {
        // nothing was signalled: nothing to take
    }
    std::lock_guard<std::mutex> g(mu_);
    std::vector<Result> out;
    out.swap(done_);
    return out;
}

void LoginChecker::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> g(mu_);
            cv_.wait(g, [this] { return stop_ || !jobs_.empty(); });
            // Stopping wins over queued jobs, which are left for the destructor to wipe.
            if (stop_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        Result r{job.id, false, {}};
        KnownCaller who;
        const bool known = find_user(dir_, job.name, &who);
        if (!known) who.name = job.name;  // hashed all the same
        // check_password stands first because && would skip it, and the time its hash takes, for
        // an unknown name.
        r.ok = check_password(dir_, who, job.password) && known;
        if (r.ok) r.who = who;
        explicit_bzero(job.password.data(), job.password.size());
        {
            std::lock_guard<std::mutex> g(mu_);
            // The result is queued before the eventfd is written, so the loop finds it there when
            // it wakes.
            done_.push_back(std::move(r));
        }
        const uint64_t one = 1;
        if (write(fd_, &one, sizeof one) < 0) {
            // the counter is full only when the loop has stopped taking
        }
    }
}

}  // namespace board
