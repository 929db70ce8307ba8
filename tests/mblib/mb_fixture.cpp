/*
 * Gives a test a message base of its own and posts into it through the library. Constructing a
 * TempBase resets the library's global state and points mb_file into a new directory, so only one
 * can be in use at a time. create() must come before post(), which opens whatever base mb_file
 * names. bytes() and write() go to the files directly, past the library, for comparing or altering
 * what is on disk.
 */
#include "tests/mblib/mb_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "mblib/mbio.h"

namespace mbtest {

TempBase::TempBase() {
    // Spelled in capitals: the library names a new base's files after its
    // folder's case, and the tests name them TEST.SHD and so on.
    char tmpl[] = "/tmp/MBTEST.XXXXXX";
    // mkdtemp replaces the X's in place, so the template is a writable array and dir takes the
    // finished name.
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    reset_mbvars();
    std::snprintf(mb_file, sizeof mb_file, "%s/TEST", dir.c_str());
}

// Files are closed before their directory goes. remove_all reports a failure in ec instead of
// throwing a filesystem error out of a destructor.
TempBase::~TempBase() {
    mb_close_da();
    mb_close_ha();
    mb_close();
    reset_mbvars();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

std::string TempBase::path(const char* ext) const { return dir + "/TEST" + ext; }

std::string TempBase::bytes(const char* ext) const {
    std::ifstream in(path(ext), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void TempBase::write(const char* ext, const std::string& data) const {
    std::ofstream out(path(ext), std::ios::binary | std::ios::trunc);
    out << data;
}

bool TempBase::exists(const char* ext) const { return std::filesystem::exists(path(ext)); }

void TempBase::create(uint16_t flags) const {
    if (mb_open(10) != 0 || mb_create(0, 0, 0, flags, 10) != 0) throw std::runtime_error("create");
    mb_close();
}

std::string post(const Post& p, int16_t retry) {
    auto fail = [](const char* step, int r) { return std::string(step) + " returned " + std::to_string(r); };
    if (int r = mb_open(retry)) return fail("mb_open", r);
    // The lock spans reading the status, choosing the blocks and writing the text, so another
    // poster that takes it cannot pick the same blocks in between.
    if (int r = mb_lockmbhdr(retry)) {
        mb_close();
        return fail("mb_lockmbhdr", r);
    }
    base_status_rec status{};
    if (int r = mb_getstatus(status)) {
        mb_close();
        return fail("mb_getstatus", r);
    }
    const int mode = (status.base_flags & mb::kDirectMode) ? mb::kModeDirect : mb::kModeReuse;
    const uint32_t datlen = static_cast<uint32_t>(p.text.size() + 2);
    uint32_t offset;
    if (mode == mb::kModeDirect) {
        offset = mb_hallocdat();
    } else {
        if (int r = mb_open_da(retry)) {
            mb_close();
            return fail("mb_open_da", r);
        }
        offset = mb_allocdat(datlen, 1);
        mb_close_da();
    }
    if (offset == mb_alloc_failed) {
        mb_close();
        return "no data space";
    }
    // The buffer covers whole blocks, so the zeros after the text also overwrite what a reused
    // block held. Even an empty text has datlen 2 and thus one block, which keeps block[2] in
    // range.
    std::string block(mb_datblocks(datlen) * 256, '\0');
    std::memcpy(&block[2], p.text.data(), p.text.size());
    if (!mb::write_at(sdt_fp, offset, block.data(), block.size())) {
        mb_close();
        return "text not written";
    }
    mb_unlockmbhdr();

    mb_message msg{};
    std::memcpy(msg.header.id, mb::kHeaderId, 4);
    msg.header.version = mb::kVersion;
    msg.header.written = msg.header.imported = msg_stamp{p.time, p.zone};
    msg.header.data_offset = offset;
    // r keeps the first failure and the later steps are skipped once it is set, but the freeing
    // and closing at the end still run.
    std::string r;
    if (int e = mb_hfield(msg, mb::kRecipient, static_cast<uint16_t>(p.to.size()), p.to.data()))
        r = fail("mb_hfield", e);
    msg.index.to_key = crc16(lower(p.to).c_str());
    if (r.empty())
        if (int e = mb_hfield(msg, mb::kSender, static_cast<uint16_t>(p.from.size()), p.from.data()))
            r = fail("mb_hfield", e);
    msg.index.from_key = crc16(lower(p.from).c_str());
    if (r.empty())
        if (int e = mb_hfield(msg, mb::kSubject, static_cast<uint16_t>(p.subj.size()), p.subj.data()))
            r = fail("mb_hfield", e);
    msg.index.subject_key = crc16(lower(p.subj).c_str());
    if (r.empty())
        if (int e = mb_dfield(msg, 0, datlen)) r = fail("mb_dfield", e);
    if (r.empty())
        if (int e = mb_addmsghdr(msg, status, mode, retry)) r = fail("mb_addmsghdr", e);
    mb_freemsgmem(msg);
    mb_close();
    return r;
}

std::string le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16)); }

std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte such as 0xEE would be negative where char is signed, format as
        // ffffffee and be cut to fff.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        out += buf;
        out += (i % 16 == 15) ? '\n' : ' ';
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace mbtest
