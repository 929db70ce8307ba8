// The telnet server's own password file, DIR/serve/passwd (owner-only):
// one line per user, "number:NAME:hash", the name in capitals and the hash
// a salted yescrypt one from the system's crypt. The password itself is
// never kept. A checker thread does the slow hashing for the server's
// loop, so no caller waits for another's login.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/telnet_node.h"

namespace board {

std::string passwd_path(const std::string& board_dir);

// Gives the user a new password (the line of any earlier one replaced);
// false with the reason.
bool set_password(const std::string& board_dir, const KnownCaller& who, const std::string& password,
                  std::string* error);

// Whether password is the user's own: a line for the same number and name
// whose hash it matches. As slow for a user without a line as with one.
bool check_password(const std::string& board_dir, const KnownCaller& who, const std::string& password);

// board passwd DIR NAME: reads the new password (twice, unseen, from a
// terminal; one line otherwise) and stores its hash. The exit code.
int passwd_command(int argc, char** argv);

// The checker thread: a login is handed over with the caller's id, and its
// result comes back through take() once fd() is readable.
class LoginChecker {
public:
    struct Result {
        uint64_t id;
        bool ok;
        KnownCaller who;  // the user as NAME.DAT spells them, when ok
    };

    explicit LoginChecker(std::string board_dir);
    ~LoginChecker();
    LoginChecker(const LoginChecker&) = delete;
    LoginChecker& operator=(const LoginChecker&) = delete;

    bool started() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void submit(uint64_t id, const std::string& name, std::string& password);  // password is wiped
    std::vector<Result> take();

private:
    struct Job {
        uint64_t id;
        std::string name, password;
    };
    void work();

    std::string dir_;
    int fd_ = -1;  // an eventfd: results are waiting
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    std::vector<Result> done_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace board
