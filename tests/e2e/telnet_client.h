// The sample board's telnet server under test: the real `board serve` on a
// temporary board, and callers that dial it through libtelnet as a telnet
// client does, their screens rendered by libvterm.
#pragma once
#include <sys/types.h>

#include <csignal>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/e2e_board.h"

struct telnet_t;
union telnet_event_t;
struct VTerm;
struct VTermScreen;

namespace test {

// `board serve` on a fresh sample board, on a free loopback port; its log
// (standard output) is read as it comes.
class BoardServer {
public:
    using Env = std::vector<std::pair<std::string, std::string>>;
    // lower: the board is laid out in lower case, as a host on Linux spells
    // it; env: set in the server's own environment (an empty value unsets).
    explicit BoardServer(std::vector<std::string> options = {"--demo"}, bool lower = false, Env env = {});
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    E2EBoard board;
    int port = 0;

    // Reads the log until it holds text (times times) or the time runs out.
    bool wait_log(const std::string& text, int timeout_ms = 10000, size_t times = 1);
    const std::string& log() const { return log_; }
    // Sends sig and waits for the server's end; its exit code or -1.
    int stop(int sig = SIGTERM, int timeout_ms = 20000);
    bool running();
    pid_t pid() const { return pid_; }
    // Starts the server again on the same board (after stop or a kill); the
    // log starts afresh.
    void restart(std::vector<std::string> options = {"--demo"}, Env env = {});

private:
    void start(std::vector<std::string> options, const Env& env);
    bool pump(int timeout_ms);
    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
    bool exited_ = false;
    std::string log_;
};

// Runs `board passwd DIR NAME` with the password on standard input; its exit code.
int set_password(const E2EBoard& board, const std::string& name, const std::string& password);

struct ClientOptions {
    std::string ttype = "ANSI";         // empty: the client refuses TERMINAL-TYPE
    int rows = 24, cols = 80;           // sent with NAWS
    std::string enter{"\r\0", 2};       // what the client sends for each CR typed
    std::string address = "127.0.0.1";  // or "::1"
};

class TelnetClient {
public:
    explicit TelnetClient(int port, ClientOptions o = {});
    ~TelnetClient();
    TelnetClient(const TelnetClient&) = delete;
    TelnetClient& operator=(const TelnetClient&) = delete;

    // Keys as a caller types them (IAC doubled, CR as the client sends it).
    void type(const std::string& keys);
    // Bytes straight onto the line, telnet commands and all.
    void send_raw(const std::string& bytes);

    bool wait_for_raw(const std::string& text, int timeout_ms = 10000);
    bool wait_text(const std::string& text, int timeout_ms = 10000);
    void settle(int quiet_ms = 200);
    std::string screen() const;
    // The data the server sent, telnet commands taken out.
    const std::string& raw() const { return raw_; }
    // The door's exit code as the board tells it at the end, -1 if not told.
    int wait_exit(int timeout_ms = 20000);
    // Waits until the server closes the line.
    bool wait_closed(int timeout_ms = 10000);
    void hangup();

private:
    static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
    bool pump(int timeout_ms);
    void flush();
    ClientOptions opt_;
    int fd_ = -1;
    bool closed_ = false;
    telnet_t* t_ = nullptr;
    std::string out_, raw_, carry_;
    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
};

// The status byte of each node's record, as digits (0 waiting for call, 3 in use).
std::string node_states(const BoardServer& server, int nodes = 2);
// How often what appears in text.
size_t count(const std::string& text, const std::string& what);
// Waits (bounded) until the caller has been sent text n times.
bool wait_count(TelnetClient& c, const std::string& text, size_t n, int timeout_ms = 10000);

}  // namespace test
