// The telnet server's inside, shared by its two halves: telnet_server.cpp
// (the loop, the lines, the doors) and telnet_login.cpp (the login prompt,
// failed logins, what an earlier server left put right). Only
// those two include it.
#pragma once
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "tools/telnet_link.h"
#include "tools/telnet_node.h"
#include "tools/telnet_owners.h"
#include "tools/telnet_passwd.h"
#include "tools/telnet_server.h"

namespace board::serving {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kOutLimit = 64 * 1024;  // bytes waiting for a caller before their door is held
constexpr size_t kKeyLimit = 4096;       // keys waiting for a door before the caller is held
constexpr size_t kReadChunk = 4096;
constexpr size_t kMaxName = 25;
constexpr size_t kMaxPassword = 128;
constexpr size_t kMaxErrLine = 400;  // a door's error line longer than this is logged in parts
constexpr int kMaxTries = 3;
constexpr auto kNegotiation = milliseconds(1500);       // the wait for the terminal type
constexpr auto kFlushTime = seconds(5);                 // the last words to a caller who is let go
constexpr size_t kSpareLines = 8;                       // lines held beyond one per node (callers being told "busy")
constexpr auto kAcceptPause = seconds(1);               // no descriptor left for a new line: the next try
constexpr auto kFailDelay = seconds(1);                 // before a failed login is answered
constexpr size_t kMaxFailures = 5;                      // failed logins from one address ...
constexpr auto kFailWindow = std::chrono::minutes(10);  // ... within this time lock it out
constexpr size_t kMaxFailureAddresses = 4096;           // past this, addresses whose failures are old are forgotten
constexpr auto kCapMargin = seconds(3);                 // the door's own limit comes first
// Each caller's input: at most the input rate in bytes a second after a
// burst of four seconds' worth; the socket is read again once kMinRead
// bytes are allowed.
constexpr double kMinRead = 512;

enum class Phase { Negotiating, Name, Password, Checking, Failed, Door, Closing };

struct Call {
    uint64_t id = 0;
    int fd = -1;  // the socket; -1 once the line is down
    std::string address;
    TelnetLink link;
    Phase phase = Phase::Negotiating;
    int node = 0;
    Clock::time_point deadline;  // of the negotiation, a failure's delay or the last words
    Clock::time_point login_end, last_key;
    Clock::time_point last_output;  // the socket last took bytes, or bytes came to wait for it
    bool output_waiting = false;
    std::string keys;            // the caller's keys not yet taken
    std::string name, password;  // being typed at the login prompt
    std::string login_name;      // the name given, for the log
    int tries = 0;
    DoorRun door;
    uint16_t user = 0;
    std::string err_line;  // the door's standard error, up to its next newline
    Clock::time_point session_end, kill_at;
    bool capped = false;
    double tokens = 0;  // bytes the caller may send now
    Clock::time_point refilled;
};

// A door left running by an earlier server: its node stays in use until
// it ends.
struct Outlived {
    int node;
    pid_t pid;
    int pidfd;
    uint16_t user;
};

// A text for the log: controls shown as '?', so that nothing a caller or
// a door writes can pass for a line of the server's own.
std::string printable(const std::string& s);

class Server {
public:
    Server(const ServeOptions& o, std::vector<int> listeners, std::string door_bin, NodeOwners& owners)
        : opt_(o),
          door_bin_(std::move(door_bin)),
          listeners_(std::move(listeners)),
          used_(opt_.nodes + 1),
          checker_(opt_.dir),
          owners_(owners),
          rate_(opt_.input_rate),
          burst_(std::max(4.0 * rate_, kMinRead)) {}
    int run();

private:
    bool put_right_nodes();
    void accept_callers(int lfd);
    void on_signal();
    void on_checked();
    void on_outlived(size_t i);
    void reap();
    void shut_down();
    void read_socket(Call& c);
    void write_socket(Call& c);
    void read_door(Call& c);
    void write_door(Call& c);
    void read_err(Call& c, bool to_end);
    void step(Call& c);
    void login_keys(Call& c);
    void after_failure(Call& c);
    void open_door(Call& c, const KnownCaller& who);
    void drop_line(Call& c, const char* why);
    void let_go(Call& c, const std::string& words);
    bool locked_out(const std::string& address);
    int on_node(uint16_t user) const;
    void refill(Call& c, Clock::time_point now);
    int poll_timeout() const;

    ServeOptions opt_;
    std::string door_bin_;
    std::vector<int> listeners_;
    std::vector<bool> used_;  // per node: a caller or a door left running holds it
    std::list<Call> callers_;
    std::vector<Outlived> outlived_;
    std::map<std::string, std::deque<Clock::time_point>> failures_;  // per address
    LoginChecker checker_;
    NodeOwners& owners_;
    double rate_, burst_;
    uint64_t next_id_ = 1;
    int sigfd_ = -1;
    bool stopping_ = false;
    Clock::time_point grace_end_;
    bool killed_ = false;             // the doors left at the grace's end were killed
    Clock::time_point accept_again_;  // after running out of descriptors
};

}  // namespace board::serving
