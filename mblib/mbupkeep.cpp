// Upkeep of the open base: creation, truncation, CRC history and the stack.
#include "mblib/mbupkeep.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mblib/mbio.h"
#include "mblib/mbopen.h"
#include "mblib/mbvars.h"
#include "mblib/records.h"
#include "platform/sysio.h"

namespace {

bool cut(FILE* fp, off_t size) {
    if (!fp || std::fflush(fp) != 0) return false;
    std::rewind(fp);
    return plat::sys().ftruncate(fileno(fp), size) == 0;
}

// True when another open file description holds a lock anywhere in fd's
// file: what made a DOS size change fail with access denied.
bool locked_by_other(int fd) { return plat::range_locked_elsewhere(fd, 0, 0); }

// The CRC history once the file is open: see mb_addcrc.
int add_crc(int fd, uint32_t capacity, uint32_t crc) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -4;
    const uint64_t count = static_cast<uint64_t>(st.st_size) / 4;
    // Only the newest entries count; never more room than the file holds.
    const uint64_t window = count < capacity ? count : capacity;
    uint8_t* room = static_cast<uint8_t*>(std::malloc(window ? window * 4 : 1));
    if (!room) return -3;
    const uint64_t first = count - window;
    int result = 0;
    if (window && !mb::pread_all(fd, room, window * 4, first * 4)) result = -4;
    for (uint64_t i = 0; result == 0 && i < window; ++i) {
        const uint8_t* e = room + 4 * i;
        const uint32_t v = e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<uint32_t>(e[3]) << 24);
        if (v == crc) result = 1;
    }
    if (result == 0) {
        // A full history drops its oldest entry: the newest capacity - 1
        // move to the front, then the new CRC follows them.
        uint64_t kept = count;
        if (count >= capacity) {
            kept = capacity - 1;
            if (kept && !mb::pwrite_all(fd, room + 4, kept * 4, 0)) result = -4;
        }
        const uint8_t e[4] = {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                              static_cast<uint8_t>(crc >> 16), static_cast<uint8_t>(crc >> 24)};
        if (result == 0 && !mb::pwrite_all(fd, e, 4, kept * 4)) result = -4;
        if (result == 0 && plat::sys().ftruncate(fd, static_cast<off_t>((kept + 1) * 4)) != 0) result = -4;
    }
    std::free(room);
    return result;
}

void store(mb_stacked_base& e) {
    std::memcpy(e.file, mb_file, sizeof e.file);
    e.sdt = sdt_fp;
    e.shd = shd_fp;
    e.sid = sid_fp;
    e.sda = sda_fp;
    e.sha = sha_fp;
}

void restore(const mb_stacked_base& e) {
    std::memcpy(mb_file, e.file, sizeof mb_file);
    sdt_fp = e.sdt;
    shd_fp = e.shd;
    sid_fp = e.sid;
    sda_fp = e.sda;
    sha_fp = e.sha;
}

}  // namespace

int mb_create(uint32_t param1, uint32_t param2, uint16_t param3, uint16_t flags, int16_t retry) {
    // The lock is taken on a new, short file too: two nodes creating the
    // same base at once must not interleave.
    if (mb_lockmbhdr(retry) != 0) return 1;
    base_header_rec hdr{};
    std::memcpy(hdr.id, mb::kBaseId, 4);
    hdr.version = mb::kVersion;
    hdr.length = mb::kHeaderStart;
    const base_status_rec status{0, 0, mb::kHeaderStart, param1, param2, param3, flags};
    uint8_t raw[mb::kHeaderStart];
    mb::encode(hdr, raw);
    mb::encode(status, raw + base_header_rec::kBytes);

    bool ok = mb::write_at(shd_fp, 0, raw, sizeof raw) && cut(shd_fp, mb::kHeaderStart);
    ok = cut(sdt_fp, 0) && ok;
    ok = cut(sid_fp, 0) && ok;
    for (const char* ext : {".SDA", ".SHA", ".SCH"}) {
        if (plat::sys().unlink(mb::base_path(ext).c_str()) != 0 && errno != ENOENT) ok = false;
    }
    mb_unlockmbhdr();
    return ok ? 0 : 2;
}

int mb_trunchdr(int16_t retry) {
    if (!shd_fp) return -1;
    const int fd = fileno(shd_fp);
    if (!mb::retry_until(retry, [&] { return !locked_by_other(fd); })) return -2;
    return cut(shd_fp, 0) ? 0 : -1;
}

int mb_stack(int op) {
    if (op == 1) {
        if (mb_stack_depth >= mb_stack_size) return 1;
        if (!shd_fp || !sdt_fp || !sid_fp) return 0;
        store(mb_stacked[mb_stack_depth++]);
        return 0;
    }
    if (mb_stack_depth == 0) return 0;
    if (op == 0) {
        restore(mb_stacked[--mb_stack_depth]);
    } else if (op == 2 && shd_fp) {
        mb_stacked_base current;
        store(current);
        restore(mb_stacked[mb_stack_depth - 1]);
        mb_stacked[mb_stack_depth - 1] = current;
    }
    return 0;
}

int mb_addcrc(uint32_t capacity, uint32_t crc, int16_t retry) {
    if (capacity == 0) return 0;
    const std::string path = mb::base_path(".SCH");
    // Waits asleep in the kernel while another node has the file open.
    const uint64_t limit_ms = retry > 0 ? static_cast<uint64_t>(retry) * 1000u : 0u;
    const int fd = plat::share_open_wait(path, O_RDWR | O_CREAT, plat::Share::DenyAll, 0600, limit_ms);
    if (fd < 0) return errno == EACCES ? -2 : -1;
    const int r = add_crc(fd, capacity, crc);
    ::close(fd);
    return r;
}
