// The caller's connection: where output bytes go, where keys come from, and
// whether the caller is still there. Standard input and output may be a
// pseudo-terminal, a pipe or a socket; a hang-up in any form (SIGHUP, end of
// file, EIO, POLLHUP, EPIPE) is remembered and reported by connected().
//
// Output and keys are seams: tests install their own sink and key source.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Receives the program's bytes exactly as written (before the text-mode
// LF -> CR LF translation, which belongs to the real standard output sink).
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(const char* data, size_t len) = 0;
    virtual void flush() {}
};

// Supplies the caller's keys, one byte at a time.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The next byte, or -1 when none is waiting. Never blocks.
    virtual int read_key() = 0;
    // Sleeps until a key is waiting or timeout_ms has passed (the clock's
    // time moves on by the time slept). True when a key is waiting. Returns
    // early, false, on a hang-up or an interrupt signal.
    virtual bool wait_key(int timeout_ms) = 0;
};

// Installs a sink or key source; nullptr restores standard output / input.
void set_output(OutputSink* sink);
void set_keys(KeySource* keys);

// Writes bytes to the caller through the current sink.
void out(const char* data, size_t len);
void out(const std::string& s);
void out_flush();

int read_key();
bool wait_key(int timeout_ms);

// False once the connection is gone (SIGHUP, end of input, a failed write).
bool connected();
void report_hangup();

// Installs the signal handlers (SIGHUP, SIGTERM hang up; SIGPIPE ignored;
// SIGINT calls the break handler) and unblocks the signals they take. Safe
// to call again; the door calls it before anything else runs.
void install_signal_handlers();

// Puts standard input in raw mode when it is a terminal (no echo, no line
// buffering, no signal keys: Ctrl-C arrives as byte 3) and installs the
// signal handlers. The terminal is restored by exit_program (process.h).
void terminal_init();
void terminal_restore();

// Called from the SIGINT handler (and only there): must be signal safe.
void set_break_handler(void (*handler)());
// Number of SIGINTs received so far; a wait compares it to end early.
unsigned interrupt_count();

// When set, bytes 0x80..0xFF written to standard output are sent as their
// UTF-8 forms of code page 437 (for callers on UTF-8 terminals).
void set_utf8_output(bool on);

}  // namespace plat
