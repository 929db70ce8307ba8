// Test support for the message base library: a base in a temporary
// directory, byte helpers, and posting a message the way the door does.
#pragma once
#include <cstdint>
#include <string>

#include "mblib/mblib.h"

namespace mbtest {

// A temporary directory with mb_file set to <dir>/TEST. The destructor
// closes whatever the library has open and removes the directory.
class TempBase {
public:
    TempBase();
    ~TempBase();
    std::string dir;
    std::string path(const char* ext) const;   // <dir>/TEST<ext>
    std::string bytes(const char* ext) const;  // whole file, "" if missing
    void write(const char* ext, const std::string& data) const;
    bool exists(const char* ext) const;
    // mb_open + mb_create(0, 0, 0, flags) + mb_close, as a sysop's tool would.
    void create(uint16_t flags = 0) const;
};

struct Post {
    std::string to = "Sysop";
    std::string from = "Caller";
    std::string subj = "Purchase Information";
    std::string text = "Hello";
    uint32_t time = 760000000;
    uint16_t zone = 0x412C;
};

// Posts one message into the base named by mb_file as the door does: data
// under the header lock (the text in one write through the platform's
// system-call table), then mb_addmsghdr. "" on success, else which step
// failed and its result.
std::string post(const Post& p, int16_t retry = 10);

// Little-endian helpers for expected bytes.
std::string le16(uint16_t v);
std::string le32(uint32_t v);
std::string hex(const std::string& bytes);

// Lower-cases A to Z only, as the keys want.
std::string lower(std::string s);

}  // namespace mbtest
