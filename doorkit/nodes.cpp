// User and node files: names from USER\NAME.DAT, node records of NODE.DAB
// under record locks, and this node's reaction to its own flags.
//
// The record locks are OFD locks (platform/share.h) on the one descriptor
// `nodefile` that initdata opened for the session. Classic POSIX record
// locks would be dropped by the close of any other descriptor of NODE.DAB
// in this process; OFD locks belong to that descriptor alone.
#include "doorkit/nodes.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/sessionend.h"
#include "doorkit/strutil.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/clock.h"
#include "platform/le.h"
#include "platform/share.h"
#include "platform/sysio.h"

namespace {

constexpr int kNodeTries = 100;
constexpr unsigned kMaxNode = 255;

off_t node_offset(unsigned number) { return static_cast<off_t>(number - 1) * NODE_RECORD_LEN; }
bool node_number_ok(unsigned number) { return number >= 1 && number <= kMaxNode; }

std::string name_file() { return std::string(data_dir) + "USER\\NAME.DAT"; }

// Reads up to len bytes at the file's current offset, across short reads.
// The number of bytes read; fewer than len only at the end of the file.
size_t read_full(int fd, char* buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = ::read(fd, buf + got, len - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// The name field of one record: the first 25 bytes (or fewer, read from a
// cut-off file), ended at the first ETX and without trailing blanks.
void name_of_record(const char* rec, size_t len, char out[26]) {
    if (len > 25) len = 25;
    std::memcpy(out, rec, len);
    out[len] = 0;
    if (char* etx = std::strchr(out, 3)) *etx = 0;
    truncsp(out);
}

}  // namespace

namespace {

// The record's fields in their order on disk; one list for reading and
// writing, so the two can never differ.
template <class Record, class IO>
void node_fields(Record& r, IO& io) {
    io.u8(r.node_status);
    io.u8(r.node_errors);
    io.u8(r.node_activity);
    io.u16(r.node_user);
    io.u16(r.node_bps);
    io.u16(r.node_flags);
    io.u16(r.node_detail);
    io.u32(r.node_extra);
}

}  // namespace

void node_to_bytes(const node_record& r, uint8_t out[NODE_RECORD_LEN]) {
    plat::LeWriter w{out};
    node_fields(r, w);
}

node_record node_from_bytes(const uint8_t in[NODE_RECORD_LEN]) {
    node_record r;
    plat::LeReader rd{in};
    node_fields(r, rd);
    return r;
}

const char* username(unsigned number) {
    static char name[26];
    std::strcpy(name, "UNKNOWN USER");
    if (number == 0) {
        bputs("\ausername: called with zero usernumber\r\n");
        return name;
    }
    const std::string path = name_file();
    int fd = nopen(path.c_str(), O_KIT_READ);
    if (fd < 0) {
        bprintf("\ausername: couldn't open %s\r\n", plat::shown_path(path).c_str());
        return name;
    }
    // A record that starts at or after the end of the file does not exist.
    const off_t offset = static_cast<off_t>(number - 1) * (name_len + 2);
    struct stat st;
    if (::fstat(fd, &st) != 0 || offset >= st.st_size || ::lseek(fd, offset, SEEK_SET) != offset) {
        ::close(fd);
        return name;
    }
    char rec[25];
    size_t got = read_full(fd, rec, sizeof rec);
    ::close(fd);
    char found[26];
    name_of_record(rec, got, found);
    std::strcpy(name, found[0] ? found : "DELETED USER");
    return name;
}

unsigned usernumber(const char* name) {
    const std::string path = name_file();
    int fd = nopen(path.c_str(), O_KIT_READ);
    if (fd < 0) {
        bprintf("\ausernumber: couldn't open %s\r\n", plat::shown_path(path).c_str());
        return 0;
    }
    // An empty name would match every deleted record.
    unsigned found = 0;
    if (name[0]) {
        const size_t reclen = name_len + 2u;
        char rec[64];
        for (unsigned number = 1;; ++number) {
            size_t got = read_full(fd, rec, reclen);
            if (got == 0) break;
            char field[26];
            name_of_record(rec, got, field);
            if (::strcasecmp(field, name) == 0) {
                found = number;
                break;
            }
            if (got < reclen) break;
        }
    }
    ::close(fd);
    return found;
}

// A lock held by another node lasts only for its read-change-write of the
// record, so a try that meets one sleeps a millisecond before the next
// instead of spinning; a read that came up short is tried again at once.
bool getnodedat(unsigned number, node_record* record, bool lock) {
    if (node_number_ok(number) && nodefile >= 0) {
        const off_t offset = node_offset(number);
        for (int tries = 0; tries < kNodeTries; ++tries) {
            if (lock && !plat::lock_range(nodefile, offset, NODE_RECORD_LEN)) {
                plat::sleep_ms(1);
                continue;
            }
            uint8_t buf[NODE_RECORD_LEN];
            ssize_t n = ::pread(nodefile, buf, sizeof buf, offset);
            if (n == static_cast<ssize_t>(sizeof buf)) {
                *record = node_from_bytes(buf);
                return true;
            }
            if (lock) plat::unlock_range(nodefile, offset, NODE_RECORD_LEN);
        }
    }
    *record = node_record{};
    bprintf("\aError unlocking and reading NODE.DAB\r\n");
    return false;
}

bool putnodedat(unsigned number, node_record record) {
    bool ok = false;
    if (node_number_ok(number) && nodefile >= 0) {
        const off_t offset = node_offset(number);
        uint8_t buf[NODE_RECORD_LEN];
        node_to_bytes(record, buf);
        ok = ::lseek(nodefile, offset, SEEK_SET) == offset && plat::write_all(nodefile, buf, sizeof buf);
        plat::unlock_range(nodefile, offset, NODE_RECORD_LEN);
    }
    if (!ok) bprintf("\aError writing NODE.DAB for node %u\r\n", number);
    return ok;
}

void nodesync() {
    node_record me;
    if (!getnodedat(node_num, &me, false)) return;
    if (me.node_flags & NODE_MSGW) {
        getsmsg(user_number);
        bputs("\r\n");
        kit::pause();
    }
    if (me.node_flags & NODE_NMSG) {
        getnmsg();
        bputs("\r\n");
        kit::pause();
    }
    if (me.node_flags & NODE_INTR) kit::end_session(kit::EndCause::NodeInterrupted);
}
