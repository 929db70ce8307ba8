// The one posting procedure of the purchase information, the receipt and
// the transmission report.
#include "ckorval/post.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "ckorval/zones.h"
#include "doorkit/files.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "mblib/mblib.h"
#include "platform/clock.h"

void msg_text::clear() {
    len_ = 0;
    buf_[0] = 0;
}

void msg_text::append(const char* s, size_t n) {
    const size_t room = kCapacity - 1 - len_;
    if (n > room) n = room;
    std::memcpy(buf_ + len_, s, n);
    len_ += n;
    buf_[len_] = 0;
}

// Only formats checked at compile time against their values reach here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void msg_text::add_checked(const char* fmt, ...) {
    char line[kLineCapacity];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}
#pragma GCC diagnostic pop

void msg_text::repeat(char ch, size_t n) {
    for (size_t i = 0; i < n; ++i) append(&ch, 1);
}

void lower_az(char* text) {
    for (char* p = text; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

uint16_t name_key(const char* text) {
    char lower[256];
    std::snprintf(lower, sizeof lower, "%s", text);
    lower_az(lower);
    return crc16(lower);
}

namespace {

constexpr int16_t kRetry = 10;
constexpr uint16_t kWaitMs = 2000;

// Writes the message data at pos of .SDT in one write: the 16-bit text
// prefix 0, the text without terminator, zero bytes to the end of the last
// block. Written straight to the file, so the next node sees the grown
// file once the header lock is released. 0; 3 not all written.
int write_text(uint32_t pos, const char* text, size_t size, uint32_t datlen) {
    static thread_local std::vector<char> blocks;
    blocks.assign(static_cast<size_t>(256) * mb_datblocks(datlen), 0);
    std::memcpy(blocks.data() + 2, text, size);
    return mb_write_data(pos, blocks.data(), blocks.size()) ? 0 : 3;
}

// Gives back the data blocks reserved for a message that was not added
// (reuse mode only: direct mode tracks nothing). A release that fails
// leaves the blocks taken: lost space, never a block used twice.
void give_back(bool direct, uint32_t pos, uint32_t datlen) {
    if (direct) return;
    if (mb_open_da(kRetry) == 0) {
        mb_freemsgdat(pos, datlen, 1);
        mb_close_da();
    }
}

// What a failed step's result means, in the sysop's words.
const char* meaning(const char* what, int r) {
    const std::string w = what;
    if (w == "mb_open" && r == 2) return "the base's .SHD cannot be opened (moved away, or held by another program)";
    if (w == "mb_open" && (r == 1 || r == 3)) return "the base's .SDT or .SID cannot be opened";
    if ((w == "mb_open" || w == "mb_lockmbhdr") && r == -1)
        return "another program held the base's header lock past the retries";
    if (w == "mb_open" && r < -1) return "the base's header is damaged";
    if (w == "mb_open_da") return "another program held the base's .SDA past the retries";
    if (w == "mb_hallocdat" || w == "mb_allocdat") return "no data space could be taken";
    if (w == "write_text") return "the message text could not be written (the data disk is full or failing)";
    if (w == "mb_addmsghdr")
        return "the header or index could not be written (the disk is full or failing, or .SHA is held)";
    return "";
}

// One failure of the posting: the line for the caller and its wait (unless
// quiet), and the cause for whoever asked.
bool failed(const post_options& how, const char* what, int r) {
    if (!how.quiet) rawprintf("%s returned %d\n", what, r);
    if (how.cause) {
        char line[200];
        const char* words = meaning(what, r);
        std::snprintf(line, sizeof line, "%s returned %d%s%s", what, r, *words ? ": " : "", words);
        *how.cause = line;
    }
    if (!how.quiet) mswait(kWaitMs);
    return false;
}

// A failure while the header lock is held (status, data space, text): the
// lock released, the base closed.
bool fail_locked(const post_options& how, const char* what, int r) {
    mb_unlockmbhdr();
    mb_close();
    return failed(how, what, r);
}

// A failure while the header is built or added: the blocks given back, the
// memory released, the base closed (and with it the header lock, where
// still held).
bool fail_building(const post_options& how, const char* what, int r, mb_message& msg, bool direct, uint32_t pos,
                   uint32_t datlen) {
    if (!how.quiet) rawprintf("%s returned %d\n", what, r);
    give_back(direct, pos, datlen);
    mb_freemsgmem(msg);
    mb_close();
    post_options told = how;
    told.quiet = true;
    failed(told, what, r);
    if (!how.quiet) mswait(kWaitMs);
    return false;
}

bool has_wildcard(const char* s) { return std::strpbrk(s, "*?") != nullptr; }

}  // namespace

bool post_message(const msg_text& text, const post_fields& f) {
    return post_message(text.data(), text.size(), f, post_options{});
}

bool post_message(const char* text, size_t size, const post_fields& f, const post_options& how) {
    if (how.base) std::snprintf(mb_file, sizeof mb_file, "%s", how.base);
    // The base must exist: mb_open would create an empty one. A name with
    // a wildcard would match some other file; it names no base.
    char shd[sizeof mb_file + 8];
    std::snprintf(shd, sizeof shd, "%s.SHD", mb_file);
    if (has_wildcard(mb_file) || !fexist(shd)) {
        if (how.cause) *how.cause = std::string("the message base ") + mb_file + " doesn't exist";
        if (!how.quiet) {
            rawprintf("%s doesn't exist\n", mb_file);
            kit::pause();
        }
        return false;
    }
    if (size > 0xFFF0) size = 0xFFF0;

    // Open, take the header lock, read the status.
    if (!how.quiet) errprintf("Opening %s\n", mb_file);
    if (int r = mb_open(kRetry)) return failed(how, "mb_open", r);
    if (int r = mb_lockmbhdr(kRetry)) {
        mb_close();
        return failed(how, "mb_lockmbhdr", r);
    }
    base_status_rec status{};
    if (int r = mb_getstatus(status)) return fail_locked(how, "mb_getstatus", r);

    // Storage mode, data length and the data blocks.
    const bool direct = (status.base_flags & mb::kDirectMode) != 0;
    const int mode = direct ? mb::kModeDirect : mb::kModeReuse;
    const uint32_t datlen = static_cast<uint32_t>(size) + 2;
    uint32_t pos;
    if (direct) {
        pos = mb_hallocdat();
        if (pos == mb_alloc_failed) return fail_locked(how, "mb_hallocdat", -1);
    } else {
        if (int r = mb_open_da(kRetry)) return fail_locked(how, "mb_open_da", r);
        pos = mb_allocdat(datlen, 1);
        mb_close_da();
        if (pos == mb_alloc_failed) return fail_locked(how, "mb_allocdat", -1);
    }

    // The text into its blocks, still under the header lock.
    if (int r = write_text(pos, text, size, datlen)) {
        give_back(direct, pos, datlen);
        return fail_locked(how, "write_text", r);
    }

    // The header, its fields and keys, added with the lock still held: the
    // fields are built in memory, a matter of microseconds, and the lock
    // need not be given up and taken again (mb_addmsghdr's own taking
    // finds it held, and it lets the lock go at its end). The written
    // stamp is the message's own (a message owed keeps the time it was
    // made); imported is when it entered the base.
    mb_message msg{};
    std::memcpy(msg.header.id, mb::kHeaderId, sizeof msg.header.id);
    msg.header.version = mb::kVersion;
    const uint32_t t = static_cast<uint32_t>(plat::wall_time());
    const uint16_t zone = how.stamped ? how.zone : zone_lookup();
    msg.header.written = msg_stamp{how.stamped ? how.time : t, zone};
    msg.header.imported = msg_stamp{t, zone};
    msg.header.data_offset = pos;

    struct field {
        uint16_t type;
        const char* text;
        uint16_t key;
        uint16_t* slot;
    } const fields[] = {
        {mb::kRecipient, f.to, f.to_key, &msg.index.to_key},
        {mb::kSender, f.from, f.from_key, &msg.index.from_key},
        {mb::kSubject, f.subject, f.subject_key, &msg.index.subject_key},
    };
    for (const field& h : fields) {
        const size_t n = strnlen(h.text, 0xFFFF);
        if (int r = mb_hfield(msg, h.type, static_cast<uint16_t>(n), h.text))
            return fail_building(how, "mb_hfield", r, msg, direct, pos, datlen);
        *h.slot = h.key;
    }
    if (int r = mb_dfield(msg, 0, datlen)) return fail_building(how, "mb_dfield", r, msg, direct, pos, datlen);
    if (int r = mb_addmsghdr(msg, status, mode, kRetry))
        return fail_building(how, "mb_addmsghdr", r, msg, direct, pos, datlen);

    // The message's field arrays are released and the base closed.
    mb_freemsgmem(msg);
    mb_close();
    return true;
}
