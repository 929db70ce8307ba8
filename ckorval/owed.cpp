// OWED.DAT: the messages the base is still owed, their make-up, and the
// sysop's notices of late and failed postings.
#include "ckorval/owed.h"

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/datelog.h"
#include "ckorval/dbf.h"
#include "ckorval/record.h"
#include "ckorval/doorstate.h"
#include "ckorval/forward.h"
#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/nodemsg.h"
#include "mblib/mblib.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/lock.h"
#include "platform/safefile.h"
#include "platform/sysio.h"

namespace {

constexpr const char* kOwedName = "OWED.DAT";
constexpr const char* kDamagedName = "OWED.BAD";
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
constexpr uint32_t kMaxMessages = 1000;
constexpr size_t kMaxName = 255;
constexpr size_t kMaxText = msg_text::kCapacity - 1;
constexpr size_t kMaxNote = 255;
constexpr size_t kMaxFile = sizeof kMark + 4 + 2 +
                            kMaxMessages * (8 + 4 + 8 + 4 + 2 * 6 + 6 * 2 + 3 * kMaxName + kMaxText + 2 * kMaxNote);

// Waits for another node's change of the file are short: a read and a
// rewrite, or one message's lookup and posting during a make-up.
constexpr uint32_t kLockWaitMs = 60'000;

// A record of the file, with the process that is posting it.
struct entry {
    owed_message m;
    uint32_t owner = 0;
    uint64_t started = 0;  // the owner's start time
};

std::string path_of(const char* name) { return plat::dos_path(name); }

uint16_t crc_of(const char* data, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) ucrc16(static_cast<uint8_t>(data[i]), crc);
    return crc;
}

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

// --- the file itself ---------------------------------------------------

enum class Loaded { Absent, Ok, Damaged };

// Reads OWED.DAT (never following a link, never blocking on a FIFO, never
// reading more than the largest file it can be).
Loaded load(std::vector<entry>& list, std::string& why) {
    list.clear();
    const int fd = plat::open_regular(path_of(kOwedName), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return Loaded::Absent;
        why = errno == ELOOP ? "it is a link" : errno == EISDIR || errno == ENXIO ? "it is not a regular file"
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

// A damaged file is set aside for the sysop (never read as messages, never
// overwritten), so that what is owed from now on can be kept.
void set_aside(const std::string& why) {
    const bool moved = plat::sys().rename(path_of(kOwedName).c_str(), path_of(kDamagedName).c_str()) == 0;
    if (moved) plat::sync_file_and_dir(path_of(kDamagedName));
    tell_sysop(std::string(kOwedName) + " is damaged (" + why + "); " +
               (moved ? std::string("it was set aside as ") + kDamagedName +
                            ": the messages it held may have to be posted by hand"
                      : "it could not be set aside, so nothing more can be kept owed"));
}

// Loads the file for a change; a damaged one is set aside and counts as
// empty. False when a damaged file could not be set aside.
bool load_for_change(std::vector<entry>& list) {
    std::string why;
    if (load(list, why) != Loaded::Damaged) return true;
    set_aside(why);
    list.clear();
    struct stat st;
    return ::lstat(path_of(kOwedName).c_str(), &st) != 0 && errno == ENOENT;
}

// The lock of every change of the file, an OFD lock on OWED.LCK: it holds
// between processes and the kernel drops it when a door dies.
class OwedLock {
public:
    explicit OwedLock(uint32_t limit_ms) {
        fd_ = ::open(path_of(kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        held_ = limit_ms == 0 ? plat::try_lock(fd_, 0, 1) : plat::lock_wait_blocking(fd_, 0, 1, limit_ms);
    }
    ~OwedLock() {
        if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
    }
    OwedLock(const OwedLock&) = delete;
    OwedLock& operator=(const OwedLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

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

uint64_t fresh_id() {
    uint64_t id = 0;
    if (::getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id)) {
        static uint64_t counter = 0;
        id = static_cast<uint64_t>(plat::wall_time()) << 24 ^ static_cast<uint64_t>(::getpid()) << 8 ^ ++counter;
    }
    return id;
}

// --- the check a pending message waits on ------------------------------

constexpr size_t kDateColumns[][2] = {{22, 30}, {281, 289}};  // ENTRY_DATE, CK_DATE

// True when DAILY.DBF holds record n with the key given.
bool record_stored(int n, uint16_t key) {
    if (n < 1 || n > kMaxTrans) return false;
    const int fd = plat::open_regular(plat::dos_path("DAILY.DBF"), O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    std::vector<uint8_t> bytes(kDbfHeaderLen + static_cast<size_t>(n) * kDbfRecordLen);
    const bool read = plat::read_exact(fd, bytes.data(), bytes.size());
    ::close(fd);
    const uint32_t count = read ? get32(&bytes[4]) : 0;
    return read && bytes[0] == 3 && count >= static_cast<uint32_t>(n) &&
           dbf_record_key(bytes.data(), bytes.size(), n) == key;
}

// Settles what pending messages wait on, for those whose run is over: a
// stored check makes them owed, any other record (or none) drops them.
// True when the list changed.
bool resolve_pending(std::vector<entry>& list) {
    bool changed = false;
    for (size_t i = 0; i < list.size();) {
        entry& e = list[i];
        if (!e.m.pending || posted_by_its_owner(e)) {
            ++i;
            continue;
        }
        changed = true;
        if (record_stored(e.m.check, e.m.check_key)) {
            e.m.pending = false;
            e.owner = 0;
            ++i;
        } else {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return changed;
}

// --- the lookup in the base --------------------------------------------

// A posted copy was imported no earlier than it was made; a clock set back
// by up to a day is allowed for.
constexpr uint32_t kClockSlack = 86'400;

bool same_message(mb_message& msg, const owed_message& m) {
    if (mb_getmsghdr(msg) != 0) return false;
    bool same = msg.header.written.time == m.time && m.to == msg.to && m.from == msg.from && m.subject == msg.subj;
    if (same) {
        std::string text;
        same = mb_getmsgtxt(msg, text) == 0 && text.size() == m.text.size() &&
               crc_of(text.data(), text.size()) == crc_of(m.text.data(), m.text.size());
    }
    mb_freemsgmem(msg);
    return same;
}

// True when the base named by mb_file already holds the message: the door
// that posted it died before it could take it out of the file.
bool already_posted(const owed_message& m) {
    char shd[sizeof mb_file + 8];
    std::snprintf(shd, sizeof shd, "%s.SHD", mb_file);
    if (std::strpbrk(mb_file, "*?") || !fexist(shd)) return false;
    if (mb_open(10) != 0) return false;
    base_status_rec status{};
    bool found = false;
    if (mb_getstatus(status) == 0) {
        for (uint32_t pos = status.message_count; pos-- > 0 && !found;) {
            mb_message msg{};
            msg.index_pos = pos;
            if (mb_getmsgidx(msg) != 0) break;
            if (msg.index.time + kClockSlack < m.time) break;
            if (msg.index.to_key == m.to_key && msg.index.from_key == m.from_key &&
                msg.index.subject_key == m.subject_key)
                found = same_message(msg, m);
        }
    }
    mb_close();
    return found;
}

void remove_id(std::vector<entry>& list, uint64_t id) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].m.id == id) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

}  // namespace

uint16_t dbf_record_key(const uint8_t* file, size_t size, int n) {
    if (n < 1) return 0;
    const size_t at = kDbfHeaderLen + static_cast<size_t>(n - 1) * kDbfRecordLen;
    if (size < at + kDbfRecordLen) return 0;
    uint16_t crc = 0;
    for (size_t i = 0; i < kDbfRecordLen; ++i) {
        bool date = false;
        for (const auto& c : kDateColumns) date = date || (i >= c[0] && i < c[1]);
        if (!date) ucrc16(file[at + i], crc);
    }
    return crc;
}

int owed_message_count() {
    std::vector<entry> list;
    std::string why;
    const Loaded l = load(list, why);
    if (l == Loaded::Damaged) return -1;
    return static_cast<int>(list.size());
}

owed_message make_owed(const msg_text& text, const post_fields& f, const std::string& what) {
    owed_message m;
    m.id = fresh_id();
    m.time = static_cast<uint32_t>(plat::wall_time());
    m.zone = tzone;
    m.to = f.to;
    m.from = f.from;
    m.subject = f.subject;
    m.to_key = f.to_key;
    m.from_key = f.from_key;
    m.subject_key = f.subject_key;
    m.text.assign(text.data(), text.size());
    m.what = what;
    m.cause = "the door ended before it was posted";
    return m;
}

bool owe_messages(const std::vector<owed_message>& messages) {
    bool kept = false;
    {
        OwedLock lock(kLockWaitMs);
        std::vector<entry> list;
        if (lock.held() && load_for_change(list) && list.size() + messages.size() <= kMaxMessages) {
            for (const owed_message& m : messages) list.push_back(owned(m));
            kept = store(list);
        }
    }
    if (!kept)
        tell_sysop(std::string("the messages about to be posted could not be kept in ") + kOwedName +
                   " first: should the door be stopped before they are posted, post them by hand");
    return kept;
}

bool post_owed(const owed_message& m, std::string* cause, bool quiet) {
    const post_fields f{m.to.c_str(), m.to_key, m.from.c_str(), m.from_key, m.subject.c_str(), m.subject_key};
    post_options how;
    how.stamped = true;
    how.time = m.time;
    how.zone = m.zone;
    how.quiet = quiet;
    how.cause = cause;
    return post_message(m.text.data(), m.text.size(), f, how);
}

void settle_owed(const std::vector<owed_message>& messages, const std::vector<bool>& posted) {
    bool kept = false;
    {
        OwedLock lock(kLockWaitMs);
        std::vector<entry> list;
        if (lock.held() && load_for_change(list)) {
            for (size_t i = 0; i < messages.size(); ++i) {
                remove_id(list, messages[i].id);
                if (posted[i]) continue;
                // Left for the next run, which may post it now (the check
                // is stored by now). Kept again here should the first
                // writing of the file have failed.
                entry e{messages[i], 0, 0};
                e.m.pending = false;
                list.push_back(std::move(e));
            }
            kept = list.size() <= kMaxMessages && store(list);
        }
    }
    for (size_t i = 0; i < messages.size(); ++i)
        if (!posted[i])
            tell_sysop(messages[i].what + " was not posted: " + messages[i].cause + "." +
                       (kept ? std::string(" It is kept in ") + kOwedName + " and the next run of the door posts it."
                             : std::string(" It could not be kept in ") + kOwedName + " either: post it by hand."));
}

void cancel_owed(const std::vector<owed_message>& messages) {
    OwedLock lock(kLockWaitMs);
    std::vector<entry> list;
    std::string why;
    if (!lock.held() || load(list, why) != Loaded::Ok) return;
    for (const owed_message& m : messages) remove_id(list, m.id);
    store(list);
}

void make_up_owed(bool wait) {
    OwedLock lock(wait ? kLockWaitMs : 0);
    if (!lock.held()) return;
    std::vector<entry> list;
    std::string why;
    const Loaded l = load(list, why);
    if (l == Loaded::Damaged) {
        set_aside(why);
        return;
    }
    if (resolve_pending(list)) store(list);
    if (list.empty()) return;
    select_message_base();
    // A copy to walk: the list itself loses each message as it is settled.
    const std::vector<entry> todo = list;
    for (const entry& e : todo) {
        if (e.m.pending || posted_by_its_owner(e)) continue;
        std::string cause;
        if (already_posted(e.m)) {
            remove_id(list, e.m.id);
            store(list);
            continue;
        }
        if (post_owed(e.m, &cause, true)) {
            remove_id(list, e.m.id);
            store(list);
            time_t made = e.m.time;
            tell_sysop(e.m.what + " was posted late, made on " + timestr(&made) + " (" + e.m.cause + ").");
            continue;
        }
        for (entry& kept : list)
            if (kept.m.id == e.m.id) kept.m.cause = cause;
        store(list);
        tell_sysop(e.m.what + " is still not posted: " + cause + ". It stays in " + kOwedName + ".");
        return;
    }
}

void tell_sysop(const std::string& notice) {
    char head[96];
    std::snprintf(head, sizeof head, "CKORVAL on node %u: ", static_cast<unsigned>(node_num));
    const std::string line = head + notice;
    log_notice(line);
    const std::string msg = "^Ar^Ah"_a + line + "\r\n^An"_a;
    if (maint_user > 0) putsmsg(static_cast<unsigned>(maint_user), msg.c_str());
}
