// Posting one message into the message base named by mb_file: the text,
// the three names with their index keys, and the procedure that writes the
// text into data blocks under the header lock and then adds the header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ckorval/doorstate.h"
#include "doorkit/atext.h"

// A message text under construction: up to 4095 bytes, built by appending
// formatted lines; each line is formatted into a 256-byte line buffer first,
// so an over-long line is cut there, and a line that no longer fits the
// text is cut at the text's end. Never overruns.
class msg_text {
public:
    static constexpr size_t kCapacity = 4096;
    static constexpr size_t kLineCapacity = 256;

    void clear();
    // Appends one formatted line; the format is checked against the values
    // at compile time.
    template <class... Args>
    void add(kit::printf_format<Args...> fmt, Args... args) {
        add_checked(fmt.str, args...);
    }
    // Appends n copies of the byte ch.
    void repeat(char ch, size_t n);
    const char* data() const { return buf_; }
    size_t size() const { return len_; }

private:
    void add_checked(const char* fmt, ...);
    void append(const char* s, size_t n);
    char buf_[kCapacity] = {};
    size_t len_ = 0;
};

// What one message carries besides its text.
struct post_fields {
    const char* to;  // recipient name (header field 0x30)
    uint16_t to_key;
    const char* from;  // sender name (header field 0x00)
    uint16_t from_key;
    const char* subject;  // header field 0x60
    uint16_t subject_key;
};

// Lower-cases A to Z in place; every other byte stays as it is.
void lower_az(char* text);

// The key of a name or subject in a sub-board: crc16 of the text with A to Z
// lower-cased (every other byte unchanged).
uint16_t name_key(const char* text);

// How one posting is done: by default stamped with the current time in the
// configured zone (zone_lookup), its failures shown to the caller with their
// waits.
struct post_options {
    const char* base = nullptr;  // the base's path without extension; nullptr: the one mb_file names
    bool stamped = false;        // time and zone below are the message's stamp
    uint32_t time = 0;
    uint16_t zone = 0;
    bool quiet = false;            // nothing shown, no wait after a failure
    std::string* cause = nullptr;  // receives why the posting failed
};

// Posts text with fields into the base how.base names (it becomes mb_file,
// the base the library works on), or else the one mb_file names. True when
// posted.
// Every failure prints its line on the caller's screen ("%s doesn't
// exist\n" then waits for a key; "mb_open returned %d\n" and the others
// then wait two seconds), releases the header lock, gives back the data
// blocks it reserved and leaves the base closed. "Opening %s\n" goes to the
// standard error stream.
bool post_message(const msg_text& text, const post_fields& fields);
bool post_message(const char* text, size_t size, const post_fields& fields, const post_options& how);
