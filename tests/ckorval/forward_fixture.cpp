#include "tests/ckorval/forward_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "platform/share.h"
#include "tests/support/transaction_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace fwdtest {

namespace {

// Binary mode keeps CR LF pairs and zero bytes as stored. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

test::DropFileOptions caller() {
    test::DropFileOptions o;
    o.user_name = "Pat Buyer";
    o.user_number = 57;
    return o;
}

}  // namespace

// Records have a fixed length: the name padded with byte 3 to 25 bytes, then CR LF, 27 in all.
// User n starts at (n - 1) * 27, so user 57 is at 1512 and the list is 1539 bytes long.
std::string name_list() {
    std::string names;
    for (int n = 1; n <= 57; ++n) {
        std::string s = n == 1 ? "The Sysop" : n == 57 ? "Pat Buyer" : "User " + std::to_string(n);
        s.resize(25, '\x03');
        names += s + "\r\n";
    }
    return names;
}

Board::Board(bool mail, uint16_t base_flags) {
    if (const char* tz = std::getenv("TZ")) {
        had_tz_ = true;
        old_tz_ = tz;
    }
    ::setenv("TZ", "UTC0", 1);
    ::tzset();

    board = std::make_unique<test::TempBoard>(caller());
    board->write_file(board->data + "USER/NAME.DAT", name_list());
    board->init_kit();
    base = board->data + "MAIL";
    create_base(base, base_flags);

    std::snprintf(message_base, sizeof message_base, "%s", "..\\DATA\\MAIL");
    std::snprintf(is_it_mail, sizeof is_it_mail, "%s", mail ? "Y" : "N");
    std::snprintf(time_zone, sizeof time_zone, "%s", "EST");
    maint_user = 1;
    is_prod = 1;
    now = 757605900;  // Mon Jan 03 1994 14:05 UTC
    std::snprintf(filespec, sizeof filespec, "%s", "Q0103001");

    trans = 3;
    trans_rec& r = cur();
    std::memset(&r, 0, sizeof r);
    test::fill_transaction(r, test::buyer_transaction(3));
}

// Closes whatever a failed test left open in the library before the board holding those files is
// released.
Board::~Board() {
    mb_close();
    mb_close_da();
    mb_close_ha();
    board.reset();
    if (had_tz_) ::setenv("TZ", old_tz_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

bool Board::exists(const char* ext) const { return ::access(file(ext).c_str(), F_OK) == 0; }
std::string Board::bytes(const char* ext) const { return slurp(file(ext)); }
void Board::write(const char* ext, const std::string& data) const { board->write_file(file(ext), data); }

void create_base(const std::string& path, uint16_t flags) {
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_create(0, 0, 0, flags, 10), 0);
    mb_close();
}

// Usable in the middle of a test: mb_file is put back at the end. Failed library calls are
// recorded with EXPECT, so the walk goes on and the base is still closed.
std::vector<Read> read_base(const std::string& path) {
    std::vector<Read> out;
    char saved[sizeof mb_file];
    std::memcpy(saved, mb_file, sizeof saved);
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    EXPECT_EQ(mb_open(10), 0);
    base_status_rec status{};
    // The message count is read under the header lock, so another node cannot be halfway through
    // changing it. The lock is dropped before the messages are read.
    EXPECT_EQ(mb_lockmbhdr(10), 0);
    EXPECT_EQ(mb_getstatus(status), 0);
    mb_unlockmbhdr();
    const std::string sdt = slurp(path + ".SDT");
    for (uint32_t i = 0; i < status.message_count; ++i) {
        mb_message msg{};
        msg.index_pos = i;
        EXPECT_EQ(mb_getmsgidx(msg), 0) << "index " << i;
        EXPECT_EQ(mb_getmsghdr(msg), 0) << "header " << i;
        Read r{};
        r.index = msg.index;
        r.header = msg.header;
        if (msg.to) r.to = msg.to;
        if (msg.from) r.from = msg.from;
        if (msg.subj) r.subj = msg.subj;
        EXPECT_EQ(mb_getmsgtxt(msg, r.text), 0);
        EXPECT_EQ(msg.header.data_field_count, 1);
        if (msg.header.data_field_count == 1) {
            r.data_length = msg.data_fields[0].length;
            // The span covers whole blocks, padding included: 1,002 bytes of data take 4 blocks,
            // so 1024 bytes. If it would run past the end of the .SDT, blocks stays empty and a
            // size check on it fails.
            const size_t span = 256 * mb_datblocks(r.data_length);
            if (msg.header.data_offset + span <= sdt.size()) r.blocks = sdt.substr(msg.header.data_offset, span);
        }
        // The names and subject were copied into r above, because msg's own memory is released
        // here.
        mb_freemsgmem(msg);
        out.push_back(r);
    }
    mb_close();
    std::memcpy(mb_file, saved, sizeof saved);
    return out;
}

// Decodes in a single pass, so a decoded byte is never taken for the start of another escape. A
// "^" not followed by "A" stays as it is, and a backslash before any other character yields that
// character, so a double backslash gives one.
std::string fixture(const char* name) {
    const std::string src = slurp(std::string(CKORVAL_SOURCE_DIR) + "/tests/ckorval/fixtures/" + name);
    EXPECT_FALSE(src.empty()) << name;
    std::string out;
    for (size_t i = 0; i < src.size(); ++i) {
        const char c = src[i];
        if (c == '\n') continue;
        if (c == '^' && i + 1 < src.size() && src[i + 1] == 'A') {
            out += '\1';
            ++i;
        } else if (c == '\\' && i + 1 < src.size()) {
            const char e = src[++i];
            if (e == 'r') out += '\r';
            else if (e == 'n') out += '\n';
            else if (e == 't') out += '\t';
            else if (e == 'x' && i + 2 < src.size()) {
                // Takes exactly two hex digits: \x41 gives 'A', and a digit after them is plain
                // text.
                out += static_cast<char>(std::stoi(src.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += e;
        } else {
            out += c;
        }
    }
    return out;
}

bool header_lock_free(const std::string& path) {
    int fd = plat::share_open(path + ".SHD", O_RDWR, plat::Share::DenyNone);
    if (fd < 0) return false;
    const bool free = plat::lock_range(fd, 0, 32);
    if (free) plat::unlock_range(fd, 0, 32);
    ::close(fd);
    return free;
}

}  // namespace fwdtest
