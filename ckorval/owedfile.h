// OWED.DAT itself, for owed.cpp: its bytes (bounded on every read, checked
// by a CRC), its atomic and durable rewrite, the OFD lock on OWED.LCK that
// serialises every change between nodes, and which living run owns a
// message it has not settled yet.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ckorval/owedmessage.h"

namespace owedfile {

constexpr const char* kOwedName = "OWED.DAT";
constexpr uint32_t kMaxMessages = 1000;

// A record of the file, with the process that is posting it.
struct entry {
    owed_message m;
    uint32_t owner = 0;    // process id; 0 when no living run is posting it
    uint64_t started = 0;  // the owner's start time
};

// The file's bytes for list, and back; decode is false, with the reason,
// for bytes that are not a whole file of this kind.
std::string encode(const std::vector<entry>& list);
bool decode(const std::string& bytes, std::vector<entry>& list, std::string& why);

enum class Loaded { Absent, Ok, Damaged };

// Reads OWED.DAT (never following a link, never blocking on a FIFO, never
// reading more than the largest file it can be).
Loaded load(std::vector<entry>& list, std::string& why);

// Rewrites OWED.DAT with list, durably (an empty list removes it).
bool store(const std::vector<entry>& list);

// The lock of every change of the file: it holds between processes and the
// kernel drops it when a door dies. limit_ms 0 tries once.
class OwedLock {
public:
    explicit OwedLock(uint32_t limit_ms);
    ~OwedLock();
    OwedLock(const OwedLock&) = delete;
    OwedLock& operator=(const OwedLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// An entry of this process for m.
entry owned(const owed_message& m);

// True while the run that wrote a message may still be posting it itself:
// that very process (its id and start time) still lives.
bool posted_by_its_owner(const entry& e);

// Takes the message with the id out of list.
void remove_id(std::vector<entry>& list, uint64_t id);

// A door file's path, found without regard to case.
std::string path_of(const char* name);

// CRC-16 of n bytes.
uint16_t crc_of(const char* data, size_t n);

}  // namespace owedfile
