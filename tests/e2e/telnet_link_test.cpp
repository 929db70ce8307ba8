// The telnet side of the board's server as bytes: what a client sends
// becomes the caller's keys, with every command and negotiation out.
#include <gtest/gtest.h>

#include <libtelnet.h>

#include <algorithm>
#include <string>

#include "tools/telnet_link.h"

namespace {

using board::TelnetLink;

// A string rather than a char, so that IAC + IAC joins two bytes instead of adding two numbers.
const std::string IAC = "\xff";
// Takes ints because a value such as 255 may not fit a char without narrowing; each is cast on its
// own, and zero bytes are kept, which a C string literal without a length would cut off.
std::string b(std::initializer_list<int> bytes) {
    std::string s;
    for (int c : bytes) s.push_back(static_cast<char>(c));
    return s;
}

// One stream as the socket might deliver it: each element of reads goes to a separate receive
// call, so a case can cut a sequence in two wherever it likes.
struct KeysCase {
    const char* what;
    std::vector<std::string> reads;  // what the socket brought, read by read
    std::string keys;                // what the door is given
};

TEST(TelnetLink, ClientBytesBecomeKeys) {
    const KeysCase cases[] = {
        {"plain keys", {"abc"}, "abc"},
        {"CR NUL is CR", {std::string("a\r\0b", 4)}, "a\rb"},
        {"CR LF is CR", {"a\r\nb"}, "a\rb"},
        {"CR NUL split between reads", {"a\r", std::string("\0b", 2)}, "a\rb"},
        {"two CRs", {std::string("\r\r\0\r\n", 5)}, "\r\r\r"},
        {"a bare LF is Enter", {"a\nb\n\n"}, "a\rb\r\r"},
        {"CR and LF in two reads are one Enter", {"a\r", "\nb"}, "a\rb"},
        {"a NUL not after CR stays", {std::string("a\0b", 3)}, std::string("a\0b", 3)},
        {"IAC IAC is one 0xFF",
         {"a" + IAC + IAC + "b"},
         "a\xff"
         "b"},
        {"code page 437 bytes pass", {"\xb3\xc4\xda"}, "\xb3\xc4\xda"},
        {"negotiations are taken out", {"a" + b({255, 251, 99, 255, 253, 42, 255, 252, 1, 255, 254, 3}) + "b"}, "ab"},
        {"commands are taken out", {"a" + b({255, 241, 255, 246, 255, 244, 255, 249}) + "b"}, "ab"},
        {"a subnegotiation is taken out", {"a" + b({255, 250, 77, 'x', 'y', 255, 240}) + "b"}, "ab"},
        {"a subnegotiation split between reads", {"a" + b({255, 250, 77, 'x'}), b({'y', 255}), b({240}) + "b"}, "ab"},
        {"window size", {b({255, 250, 31, 0, 100, 0, 40, 255, 240}) + "k"}, "k"},
    };
    // A fresh link for each case, since a link remembers a pending CR or a half-read
    // subnegotiation. Within a case, keys gathers the output of all the reads and is compared only
    // at the end.
    for (const KeysCase& c : cases) {
        TelnetLink link;
        std::string keys;
        for (const std::string& r : c.reads) link.receive(r.data(), r.size(), keys);
        EXPECT_EQ(keys, c.keys) << c.what;
        EXPECT_FALSE(link.broken()) << c.what;
    }
}

TEST(TelnetLink, OutputHasIacDoubled) {
    TelnetLink link;
    // The length 6 keeps the final NUL. The literal is split after \xff because b is a hex digit
    // and would join the escape. Only the 0xFF grows, so 6 bytes become 7; CR LF and NUL go out as
    // they are.
    link.send(
        std::string("a\xff"
                    "b\r\n\0",
                    6));
    EXPECT_EQ(link.outgoing(), std::string("a\xff\xff"
                                           "b\r\n\0",
                                           7));
}

TEST(TelnetLink, OpeningOffersEchoGoAheadBinaryAndAsksSizeAndType) {
    TelnetLink link;
    link.open();
    const std::string& out = link.outgoing();
    // Each sequence is searched for on its own, so the order of the offers is left open. Naming
    // std::pair in the first element fixes the type for the braces that follow.
    for (const auto& [what, seq] : {std::pair{"WILL ECHO", b({255, 251, 1})},
                                    {"WILL SGA", b({255, 251, 3})},
                                    {"WILL BINARY", b({255, 251, 0})},
                                    {"DO BINARY", b({255, 253, 0})},
                                    {"DO NAWS", b({255, 253, 31})},
                                    {"DO TTYPE", b({255, 253, 24})}})
        EXPECT_NE(out.find(seq), std::string::npos) << what;
}

TEST(TelnetLink, TerminalTypeAndWindowSize) {
    TelnetLink link;
    link.open();
    // Drops the opening offers, so that the search below sees only what the client's answer brings
    // about.
    link.outgoing().clear();
    std::string keys;
    const std::string will_ttype = b({255, 251, 24});
    link.receive(will_ttype.data(), will_ttype.size(), keys);
    EXPECT_NE(link.outgoing().find(b({255, 250, 24, 1, 255, 240})), std::string::npos) << "asks for the type";
    EXPECT_FALSE(link.terminal_settled());
    // The reply carries 0 (IS) before the name. The window size is two 16-bit numbers, high byte
    // first and width before height: 0, 132 is 132 columns and 0, 50 is 50 rows.
    const std::string is = b({255, 250, 24, 0}) + "xterm-256color" + b({255, 240}) +
                           b({255, 250, 31, 0, 132, 0, 50, 255, 240});
    link.receive(is.data(), is.size(), keys);
    EXPECT_TRUE(link.terminal_settled());
    EXPECT_EQ(link.terminal_type(), "XTERM-256COLOR");
    EXPECT_EQ(link.cols(), 132);
    EXPECT_EQ(link.rows(), 50);
    // Reading the flag clears it: one change of window is reported once.
    EXPECT_TRUE(link.take_resize());
    EXPECT_FALSE(link.take_resize());
    EXPECT_EQ(keys, "");

    // A client that refuses the option settles the question too, with an empty type, so settled
    // does not imply that a type is known.
    TelnetLink refused;
    refused.open();
    const std::string wont = b({255, 252, 24});
    refused.receive(wont.data(), wont.size(), keys);
    EXPECT_TRUE(refused.terminal_settled());
    EXPECT_EQ(refused.terminal_type(), "");
}

// Input after which nothing more reaches the door: the link is broken and
// the server drops the line.
TEST(TelnetLink, InputThatBreaksTheLink) {
    // Each input ends in "tail", plain letters that would show up as keys if the link went on
    // parsing after the break.
    const std::pair<const char*, std::string> cases[] = {
        {"a subnegotiation that never ends", b({255, 250, 24}) + std::string(100000, 'x') + "tail"},
        {"an over-long window size", b({255, 250, 31}) + std::string(600, '\x01') + b({255, 240}) + "tail"},
        {"a compressed stream never agreed to", b({255, 250, 86, 255, 240}) + "tail"},
    };
    for (const auto& [what, bytes] : cases) {
        TelnetLink link;
        link.open();
        std::string keys;
        link.receive(bytes.data(), bytes.size(), keys);
        EXPECT_TRUE(link.broken()) << what;
        const std::string more = "more";
        // A broken link stays broken: a later read, harmless in itself, must add no keys either.
        link.receive(more.data(), more.size(), keys);
        EXPECT_EQ(keys.find("tail"), std::string::npos) << what;
        EXPECT_EQ(keys.find('x'), std::string::npos) << what << ": " << keys.size() << " option bytes reached the door";
        EXPECT_EQ(keys.find("more"), std::string::npos) << what;
    }
}

// Random streams of keys, escapes, negotiations, commands and short
// subnegotiations, cut into random reads: the keys are always what was typed,
// however a sequence falls between two reads.
TEST(TelnetLink, RandomStreamsInRandomReadsGiveTheTypedKeys) {
    // Fixed seeds make every run the same, and the seed in a failure message is enough to replay
    // its stream and its cuts.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        uint32_t x = seed;
        // Gives 0 to n - 1. The multiplication wraps at 32 bits by design, and the low 8 bits are
        // dropped because they repeat soonest in such a generator. Seed 1 gives x = 1103527590,
        // shifted 4310654, so next(8) is 6 and the first piece is a subnegotiation.
        auto next = [&x](uint32_t n) {
            x = x * 1103515245u + 12345u;
            return (x >> 8) % n;
        };
        std::string stream, typed;
        for (int piece = 0; piece < 300; ++piece) {
            switch (next(8)) {
                case 0:
                case 1: {
                    const char k = static_cast<char>(1 + next(254));  // no NUL, no IAC
                    // Leaves the switch with nothing added: a lone CR or LF would count as Enter,
                    // or merge with its neighbour, and typed would no longer match.
                    if (k == '\r' || k == '\n') break;
                    stream += k;
                    typed += k;
                    break;
                }
                case 2:
                    stream += next(2) ? std::string("\r\0", 2) : std::string("\r\n");
                    typed += '\r';
                    break;
                case 3:
                    stream += IAC + IAC;
                    typed += '\xff';
                    break;
                case 4:
                    // 251 to 254 are WILL, WONT, DO and DONT, here with any option number, known
                    // to the link or not.
                    stream += b({255, static_cast<int>(251 + next(4)), static_cast<int>(next(256))});
                    break;
                case 5:
                    // The range 241 to 249 leaves out 240 and 250, which end and begin a
                    // subnegotiation.
                    stream += b({255, static_cast<int>(241 + next(9))});  // NOP to GA
                    break;
                default: {
                    int opt = static_cast<int>(next(256));
                    if (opt == 86) opt = 87;  // compression would break the link
                    stream += b({255, 250, opt});
                    // At most 39 bytes of payload, well short of the over-long input that breaks a
                    // link in the test above.
                    for (uint32_t i = next(40); i > 0; --i) {
                        const int c = static_cast<int>(next(256));
                        // A 255 in the payload must be doubled; left single before a 240 it would
                        // end the subnegotiation early and spill the rest into the keys.
                        stream += c == 255 ? IAC + IAC : std::string(1, static_cast<char>(c));
                    }
                    stream += b({255, 240});
                }
            }
        }
        TelnetLink link;
        std::string keys;
        for (size_t at = 0; at < stream.size();) {
            // Reads of 1 to 9 bytes, the last cut to what is left, so that even a three-byte
            // negotiation is often split.
            const size_t n = std::min<size_t>(1 + next(9), stream.size() - at);
            link.receive(stream.data() + at, n, keys);
            at += n;
        }
        EXPECT_FALSE(link.broken()) << "seed " << seed;
        EXPECT_EQ(keys, typed) << "seed " << seed;
    }
}

}  // namespace
