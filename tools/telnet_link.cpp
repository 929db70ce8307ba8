#include "tools/telnet_link.h"

#include <libtelnet.h>

#include <cctype>

namespace board {
namespace {

// What the server agrees to: it echoes and suppresses go-ahead, it sends
// and takes binary (code page 437 passes unchanged), and it asks for the
// window size and the terminal type. Every other option is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

constexpr size_t kMaxTypeLen = 40;

}  // namespace

TelnetLink::TelnetLink() : t_(telnet_init(kOptions, &TelnetLink::on_event, 0, this)) {
    if (!t_) broken_ = true;
}

TelnetLink::~TelnetLink() {
    if (t_) telnet_free(t_);
}

void TelnetLink::open() {
    if (!t_) return;
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(t_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(t_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetLink::receive(const char* data, size_t n, std::string& keys) {
    if (!t_ || broken_) return;
    scan(data, n);
    if (broken_) return;
    keys_ = &keys;
    telnet_recv(t_, data, n);
    keys_ = nullptr;
}

void TelnetLink::send(const char* data, size_t n) {
    if (t_) telnet_send(t_, data, n);
}

bool TelnetLink::take_resize() {
    bool r = resized_;
    resized_ = false;
    return r;
}

// Follows the command structure beside libtelnet for two things it does not
// report: a refusal of TERMINAL-TYPE (so the server need not wait for an
// answer), and a subnegotiation longer than any option of ours has (where
// libtelnet's buffer overflows, it takes the rest for plain data, which
// would hand option bytes to the door).
void TelnetLink::scan(const char* data, size_t n) {
    for (size_t i = 0; i < n && !broken_; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        switch (scan_) {
            case Scan::Data:
                if (c == TELNET_IAC) scan_ = Scan::Iac;
                break;
            case Scan::Iac:
            case Scan::SbIac:
                if (scan_ == Scan::SbIac && c == TELNET_IAC) {
                    scan_ = Scan::Sb;  // a doubled IAC inside the subnegotiation
                } else if (c == TELNET_SB) {
                    scan_ = Scan::Sb;
                    sb_len_ = 0;
                } else if (c >= TELNET_WILL && c <= TELNET_DONT) {
                    scan_ = Scan::Option;
                    cmd_ = c;
                } else {
                    scan_ = Scan::Data;  // SE, IAC IAC, or a command of its own
                }
                break;
            case Scan::Option:
                if (cmd_ == TELNET_WONT && c == TELNET_TELOPT_TTYPE) ttype_settled_ = true;
                scan_ = Scan::Data;
                break;
            case Scan::Sb:
                if (c == TELNET_IAC) scan_ = Scan::SbIac;
                if (++sb_len_ > kMaxSubnegotiation) broken_ = true;
                break;
        }
    }
}

// The caller's keys; the NUL or LF a client puts after CR is dropped, and
// a bare LF (from a client that never sends CR) ends a line as CR does.
void TelnetLink::data(const char* p, size_t n) {
    if (!keys_ || broken_) return;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        const bool follows_cr = after_cr_;
        after_cr_ = c == '\r';
        if (follows_cr && (c == '\0' || c == '\n')) continue;
        if (keys_->size() >= kMaxKeys) {
            broken_ = true;
            return;
        }
        keys_->push_back(c == '\n' ? '\r' : c);
    }
}

void TelnetLink::on_event(telnet_t* t, telnet_event_t* ev, void* self_ptr) {
    auto* self = static_cast<TelnetLink*>(self_ptr);
    switch (ev->type) {
        case TELNET_EV_DATA:
            self->data(ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_SEND:
            self->out_.append(ev->data.buffer, ev->data.size);
            break;
        case TELNET_EV_WILL:
            if (ev->neg.telopt == TELNET_TELOPT_TTYPE) telnet_ttype_send(t);
            break;
        case TELNET_EV_WONT:
            if (ev->neg.telopt == TELNET_TELOPT_TTYPE) self->ttype_settled_ = true;
            break;
        case TELNET_EV_TTYPE:
            if (ev->ttype.cmd == TELNET_TTYPE_IS && ev->ttype.name) {
                std::string name;
                for (const char* s = ev->ttype.name; *s && name.size() < kMaxTypeLen; ++s)
                    if (std::isgraph(static_cast<unsigned char>(*s)))
                        name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*s))));
                self->ttype_ = name;
                self->ttype_settled_ = true;
            }
            break;
        case TELNET_EV_SUBNEGOTIATION:
            if (ev->sub.telopt == TELNET_TELOPT_NAWS && ev->sub.size == 4) {
                const auto* b = reinterpret_cast<const unsigned char*>(ev->sub.buffer);
                self->cols_ = b[0] << 8 | b[1];
                self->rows_ = b[2] << 8 | b[3];
                self->resized_ = true;
            }
            break;
        case TELNET_EV_COMPRESS:  // compression was never agreed to
        case TELNET_EV_ERROR:
            self->broken_ = true;
            break;
        default:
            break;  // other commands, warnings: nothing reaches the door
    }
}

}  // namespace board
