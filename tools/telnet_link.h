// One caller's telnet connection as bytes, through libtelnet: what the
// socket brings is turned into the caller's keys with every command and
// option negotiation taken out; what goes to the caller has its IAC bytes
// doubled. No system calls here: the server moves the bytes.
#pragma once
#include <cstddef>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace board {

class TelnetLink {
public:
    // Keys the caller may have waiting before the connection counts as a
    // flood (only a compressed stream can bring more than a read's worth).
    static constexpr size_t kMaxKeys = 64 * 1024;
    // The longest subnegotiation taken (a terminal type, a window size).
    static constexpr size_t kMaxSubnegotiation = 512;

    TelnetLink();
    ~TelnetLink();
    TelnetLink(const TelnetLink&) = delete;
    TelnetLink& operator=(const TelnetLink&) = delete;

    // The server's side of the opening: WILL ECHO, WILL SUPPRESS-GO-AHEAD,
    // binary both ways, DO NAWS, DO TERMINAL-TYPE.
    void open();
    // Takes bytes from the socket; the caller's keys are appended to keys.
    // CR NUL, CR LF and a bare LF arrive as CR.
    void receive(const char* data, size_t n, std::string& keys);
    // Queues bytes for the caller.
    void send(const char* data, size_t n);
    void send(const std::string& s) { send(s.data(), s.size()); }

    // Bytes waiting for the socket; the server erases what it wrote.
    std::string& outgoing() { return out_; }
    const std::string& outgoing() const { return out_; }
    // A protocol error or a flood: the connection is to be dropped.
    bool broken() const { return broken_; }
    // The client's terminal type, upper case; empty when not (yet) told.
    const std::string& terminal_type() const { return ttype_; }
    // The terminal type was told or refused.
    bool terminal_settled() const { return ttype_settled_; }
    // The window size from NAWS; 0 until the client sends one.
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // A window size arrived since the last call.
    bool take_resize();

private:
    static void on_event(telnet_t* t, telnet_event_t* ev, void* self);
    void scan(const char* p, size_t n);
    void data(const char* p, size_t n);

    telnet_t* t_ = nullptr;
    std::string out_;
    std::string* keys_ = nullptr;  // set during receive()
    bool after_cr_ = false;
    enum class Scan { Data, Iac, Option, Sb, SbIac } scan_ = Scan::Data;
    unsigned char cmd_ = 0;  // the negotiation command whose option comes next
    size_t sb_len_ = 0;
    bool broken_ = false;
    std::string ttype_;
    bool ttype_settled_ = false;
    int rows_ = 0, cols_ = 0;
    bool resized_ = false;
};

}  // namespace board
