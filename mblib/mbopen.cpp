// Opening a base, its locks, and its status record.
#include "mblib/mbopen.h"

#include <cstring>

#include "mblib/mbio.h"
#include "mblib/mbvars.h"

using mb::OpenResult;

namespace {

uint64_t retry_ms(int16_t retry) { return retry > 0 ? static_cast<uint64_t>(retry) * 1000u : 0u; }

// The three streams a base keeps open, in the order mb_open opens them; an
// open in the way is waited for the retry time.
OpenResult open_shared(const char* ext, int16_t retry, FILE** out, int64_t* size = nullptr, bool buffered = false) {
    return mb::open_stream(ext, plat::Share::DenyNone, out, size, buffered, retry_ms(retry));
}

int lock_with_retry(uint64_t pos, uint32_t len, int16_t retry) {
    if (!shd_fp || pos > INT64_MAX) return -1;
    const int fd = fileno(shd_fp);
    // OFD locks of one open file description never conflict with each
    // other, so a lock this stream already holds is simply taken again.
    // The wait sleeps in the kernel until the lock is free or the retry
    // seconds are over; the first try is always made.
    const uint64_t limit_ms = retry > 0 ? static_cast<uint64_t>(retry) * 1000u : 0u;
    return plat::lock_range_wait(fd, static_cast<off_t>(pos), len, limit_ms) ? 0 : -1;
}

int unlock(uint64_t pos, uint32_t len) {
    if (!shd_fp || pos > INT64_MAX) return -1;
    return plat::unlock_range(fileno(shd_fp), static_cast<off_t>(pos), len) ? 0 : -1;
}

// The base header's check under the header lock: its id and version.
// 0, or mb_open's result.
int check_base_header(int16_t retry) {
    if (mb_lockmbhdr(retry) != 0) return -1;
    uint8_t raw[base_header_rec::kBytes] = {};
    mb::read_fresh(shd_fp, 0, raw, sizeof raw);  // a short read leaves zeros
    const base_header_rec hdr = mb::decode<base_header_rec>(raw);
    mb_unlockmbhdr();
    if (std::memcmp(hdr.id, mb::kBaseId, 4) != 0) return -2;
    return hdr.version < mb::kMinVersion ? -3 : 0;
}

}  // namespace

int mb_open(int16_t retry) {
    shd_fp = sdt_fp = sid_fp = nullptr;
    // The library reads and writes .SHD and .SID only at explicit positions,
    // never through a stream buffer, so these two streams have none.
    // .SDT keeps a buffer for the caller, who may write the text through it.
    int64_t shd_size = 0;
    if (open_shared(".SHD", retry, &shd_fp, &shd_size) != OpenResult::Ok) return 2;

    if (shd_size >= static_cast<int64_t>(base_header_rec::kBytes)) {
        if (int r = check_base_header(retry)) {
            mb_close();
            return r;
        }
        // No rewind: the library reads and writes at explicit positions.
    }

    if (open_shared(".SDT", retry, &sdt_fp, nullptr, true) != OpenResult::Ok) {
        mb_close();
        return 1;
    }
    if (open_shared(".SID", retry, &sid_fp) != OpenResult::Ok) {
        mb_close();
        return 3;
    }
    return 0;
}

void mb_close() {
    // Closing .SHD releases the header lock where it is held: an open file
    // description's locks go with its last descriptor.
    if (shd_fp) std::fclose(shd_fp);
    if (sid_fp) std::fclose(sid_fp);
    if (sdt_fp) std::fclose(sdt_fp);
    shd_fp = sid_fp = sdt_fp = nullptr;
}

int mb_open_da(int16_t retry) { return mb::open_exclusive(".SDA", retry, &sda_fp); }
int mb_open_ha(int16_t retry) { return mb::open_exclusive(".SHA", retry, &sha_fp); }

void mb_close_da() {
    if (sda_fp) std::fclose(sda_fp);
    sda_fp = nullptr;
}

void mb_close_ha() {
    if (sha_fp) std::fclose(sha_fp);
    sha_fp = nullptr;
}

int mb_lockmbhdr(int16_t retry) { return lock_with_retry(mb::kHeaderLockStart, mb::kHeaderLockLen, retry); }
int mb_unlockmbhdr() { return unlock(mb::kHeaderLockStart, mb::kHeaderLockLen); }

int mb_getstatus(base_status_rec& status) {
    uint8_t raw[base_status_rec::kBytes];
    if (!mb::read_fresh(shd_fp, base_header_rec::kBytes, raw, sizeof raw)) return 1;
    status = mb::decode<base_status_rec>(raw);
    return 0;
}

int mb_putstatus(base_status_rec status) {
    uint8_t raw[base_status_rec::kBytes];
    mb::encode(status, raw);
    return mb::write_at(shd_fp, base_header_rec::kBytes, raw, sizeof raw) ? 0 : 1;
}

int mb_lockmsghdr(const mb_message& msg, int16_t retry) {
    return lock_with_retry(msg.index.header_pos, mb::kMsgLockLen, retry);
}

int mb_unlockmsghdr(const mb_message& msg) { return unlock(msg.index.header_pos, mb::kMsgLockLen); }
