// OWED.DAT: the messages the base is still owed, their make-up, and the
// sysop's notices of late and failed postings.
#include "ckorval/owed.h"

#include "ckorval/config.h"
#include "ckorval/owedfile.h"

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
#include "ckorval/zones.h"
#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/nodemsg.h"
#include "mblib/mblib.h"
#include "platform/clock.h"
#include "platform/dospath.h"
#include "platform/lock.h"
#include "platform/safefile.h"
#include "platform/sysio.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

using namespace owedfile;

namespace {

constexpr const char* kDamagedName = "OWED.BAD";

// Waits for another node's change of the file are short: a read and a
// rewrite, or one message's lookup and posting during a make-up.
constexpr uint32_t kLockWaitMs = 60'000;

// --- the file itself ---------------------------------------------------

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
    const uint32_t count = read ? bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24 : 0;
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

// True when the base already holds the message: the door that posted it
// died before it could take it out of the file.
bool already_posted(const owed_message& m, const std::string& base) {
    std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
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
    m.zone = zone_lookup();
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

bool post_owed(const owed_message& m, const std::string& base, std::string* cause, bool quiet) {
    const post_fields f{m.to.c_str(), m.to_key, m.from.c_str(), m.from_key, m.subject.c_str(), m.subject_key};
    post_options how;
    how.base = base.c_str();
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
    const std::string base = message_base_path();
    // A copy to walk: the list itself loses each message as it is settled.
    const std::vector<entry> todo = list;
    for (const entry& e : todo) {
        if (e.m.pending || posted_by_its_owner(e)) continue;
        std::string cause;
        if (already_posted(e.m, base)) {
            remove_id(list, e.m.id);
            store(list);
            continue;
        }
        if (post_owed(e.m, base, &cause, true)) {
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
