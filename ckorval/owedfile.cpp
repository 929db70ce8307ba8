// OWED.DAT's bytes, its reading and rewriting, the lock of its changes,
// and which living run owns a message.
#include "ckorval/owedfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/post.h"
#include "mblib/mbadd.h"
#include "platform/dospath.h"
#include "platform/lock.h"
#include "platform/safefile.h"
#include "platform/sysio.h"

namespace owedfile {
namespace {

constexpr const char* kLockName = "OWED.LCK";

// The file: an 8-byte mark, the count (32 bits), the messages, and a CRC-16
// of every byte before it. Each message: id (64 bits), owner's process id
// (32 bits, 0 when no living run is posting it) and the owner's start time
// (64 bits, clock ticks after boot: a process id alone may be another
// program's after a restart), time (32), zone, the three
// keys (16 each), the check's number (bit 15: pending) and its record key
// (16 each), then to, from, subject, text, what and cause, each a
// 16-bit length and its bytes. All numbers little-endian.
constexpr char kMark[8] = {'C', 'K', 'O', 'W', 'E', 'D', 0x1a, 1};
constexpr size_t kMaxName = 255;
constexpr size_t kMaxText = msg_text::kCapacity - 1;
constexpr size_t kMaxNote = 255;
constexpr size_t kMaxFile = sizeof kMark + 4 + 2 +
                            kMaxMessages * (8 + 4 + 8 + 4 + 2 * 6 + 6 * 2 + 3 * kMaxName + kMaxText + 2 * kMaxNote);

// --- the bytes of the file ---------------------------------------------

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
void put_text(std::string& out, const std::string& s, size_t most) {
    const size_t n = s.size() < most ? s.size() : most;
    put16(out, static_cast<uint16_t>(n));
    out.append(s, 0, n);
}

}  // namespace

std::string encode(const std::vector<entry>& list) {
    std::string out(kMark, sizeof kMark);
    put32(out, static_cast<uint32_t>(list.size()));
    for (const entry& e : list) {
        put32(out, static_cast<uint32_t>(e.m.id));
        put32(out, static_cast<uint32_t>(e.m.id >> 32));
        put32(out, e.owner);
        put32(out, static_cast<uint32_t>(e.started));
        put32(out, static_cast<uint32_t>(e.started >> 32));
        put32(out, e.m.time);
        put16(out, e.m.zone);
        put16(out, e.m.to_key);
        put16(out, e.m.from_key);
        put16(out, e.m.subject_key);
        put16(out, static_cast<uint16_t>((e.m.check & 0x7FFF) | (e.m.pending ? 0x8000 : 0)));
        put16(out, e.m.check_key);
        put_text(out, e.m.to, kMaxName);
        put_text(out, e.m.from, kMaxName);
        put_text(out, e.m.subject, kMaxName);
        put_text(out, e.m.text, kMaxText);
        put_text(out, e.m.what, kMaxNote);
        put_text(out, e.m.cause, kMaxNote);
    }
    put16(out, crc_of(out.data(), out.size()));
    return out;
}

// A reader that never goes past the bytes it was given.
struct cursor {
    const std::string& b;
    size_t at = 0;
    bool ok = true;
    const uint8_t* take(size_t n) {
        if (!ok || b.size() - at < n) {
            ok = false;
            return nullptr;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at);
        at += n;
        return p;
    }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return p ? get16(p) : 0;
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        return p ? get32(p) : 0;
    }
    std::string text(size_t most) {
        const uint16_t n = u16();
        if (n > most) ok = false;
        const uint8_t* p = take(n);
        return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
    }
};

// The messages of the file's bytes; false, with the reason, for bytes that
// are not a whole file of this kind.
bool decode(const std::string& bytes, std::vector<entry>& list, std::string& why) {
    if (bytes.size() < sizeof kMark + 6 || std::memcmp(bytes.data(), kMark, sizeof kMark) != 0) {
        why = "it is not a file of owed messages";
        return false;
    }
    const size_t body = bytes.size() - 2;
    const auto* tail = reinterpret_cast<const uint8_t*>(bytes.data() + body);
    if (get16(tail) != crc_of(bytes.data(), body)) {
        why = "its check sum does not match";
        return false;
    }
    const std::string inner = bytes.substr(0, body);
    cursor in{inner, sizeof kMark};
    const uint32_t count = in.u32();
    if (count > kMaxMessages) {
        why = "it counts more messages than it can hold";
        return false;
    }
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        entry e;
        const uint32_t low = in.u32();
        e.m.id = low | static_cast<uint64_t>(in.u32()) << 32;
        e.owner = in.u32();
        const uint32_t started_low = in.u32();
        e.started = started_low | static_cast<uint64_t>(in.u32()) << 32;
        e.m.time = in.u32();
        e.m.zone = in.u16();
        e.m.to_key = in.u16();
        e.m.from_key = in.u16();
        e.m.subject_key = in.u16();
        const uint16_t check = in.u16();
        e.m.check = check & 0x7FFF;
        e.m.pending = (check & 0x8000) != 0;
        e.m.check_key = in.u16();
        e.m.to = in.text(kMaxName);
        e.m.from = in.text(kMaxName);
        e.m.subject = in.text(kMaxName);
        e.m.text = in.text(kMaxText);
        e.m.what = in.text(kMaxNote);
        e.m.cause = in.text(kMaxNote);
        list.push_back(std::move(e));
    }
    if (!in.ok || in.at != inner.size()) {
        why = "its messages do not fit its length";
        list.clear();
        return false;
    }
    return true;
}

// Reads OWED.DAT (never following a link, never blocking on a FIFO, never
// reading more than the largest file it can be).
Loaded load(std::vector<entry>& list, std::string& why) {
    list.clear();
    const int fd = plat::open_regular(path_of(kOwedName), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return Loaded::Absent;
        why = errno == ELOOP                      ? "it is a link"
              : errno == EISDIR || errno == ENXIO ? "it is not a regular file"
                                                  : std::strerror(errno);
        return Loaded::Damaged;
    }
    struct stat st;
    std::string bytes;
    bool read = ::fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<uint64_t>(st.st_size) <= kMaxFile;
    if (read) {
        bytes.resize(static_cast<size_t>(st.st_size));
        read = plat::read_exact(fd, bytes.data(), bytes.size());
    }
    ::close(fd);
    if (!read) {
        why = "it cannot be read or is too large";
        return Loaded::Damaged;
    }
    return decode(bytes, list, why) ? Loaded::Ok : Loaded::Damaged;
}

// Rewrites OWED.DAT with list, durably (an empty list removes it).
bool store(const std::vector<entry>& list) {
    if (list.empty()) return plat::remove_durably(path_of(kOwedName));
    const std::string bytes = encode(list);
    return plat::write_file_atomic(path_of(kOwedName), bytes.data(), bytes.size(), 0600);
}

OwedLock::OwedLock(uint32_t limit_ms) {
    fd_ = plat::sys().open(path_of(kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    held_ = limit_ms == 0 ? plat::try_lock(fd_, 0, 1) : plat::lock_wait_blocking(fd_, 0, 1, limit_ms);
}

OwedLock::~OwedLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
}

uint32_t self() { return static_cast<uint32_t>(::getpid()); }

// The start time of process pid (field 22 of /proc/<pid>/stat, after the
// command's closing parenthesis); 0 when there is no such process.
uint64_t start_time(uint32_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');
    for (int field = 2; p && field < 22; ++field) p = std::strchr(p + 1, ' ');
    return p ? std::strtoull(p + 1, nullptr, 10) : 0;
}

// An entry written by this process, now.
entry owned(const owed_message& m) { return entry{m, self(), start_time(self())}; }

// True while the run that wrote a message may still be posting it itself.
bool posted_by_its_owner(const entry& e) {
    if (e.owner == 0 || e.owner == self()) return false;
    const uint64_t started = start_time(e.owner);
    return started != 0 && started == e.started;
}

void remove_id(std::vector<entry>& list, uint64_t id) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].m.id == id) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

std::string path_of(const char* name) { return plat::dos_path(name); }

uint16_t crc_of(const char* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) ucrc16(static_cast<uint8_t>(data[i]), crc);
    return crc;
}

}  // namespace owedfile
