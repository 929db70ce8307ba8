// Test support for the forwarding tests: a board with a known transaction
// and users 1 and 57, fixture message bases, reading a base back with the
// library, the fixture text files, and a probe of the header lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mblib/mblib.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace fwdtest {

// The known transaction: caller "Pat Buyer" (user 57), maintenance user
// "The Sysop" (user 1), transaction 3 logged at 1994-01-03 14:05 UTC, the
// base MAIL in the data directory, time zone EST. TZ is UTC while it lives.
class Board {
public:
    explicit Board(bool mail = true, uint16_t base_flags = 0);
    ~Board();
    test::FakeTerminal term;  // first: resets the state that the rest fills in
    std::unique_ptr<test::TempBoard> board;
    std::string base;  // path of the base without extension

    std::string file(const char* ext) const { return base + ext; }
    bool exists(const char* ext) const;
    std::string bytes(const char* ext) const;
    void write(const char* ext, const std::string& data) const;

private:
    std::string old_tz_;
    bool had_tz_ = false;
};

// Makes an empty base at path (no extension) with the base flags.
void create_base(const std::string& path, uint16_t flags);

// One message as read back with the library.
struct Read {
    index_rec index;
    msg_header_rec header;
    std::string to, from, subj, text;
    uint32_t data_length;  // of its one data field
    std::string blocks;    // the .SDT bytes of all its data blocks
};
// Every message of the base at path, in index order; the base is closed
// again. Fails the test when the base cannot be read.
std::vector<Read> read_base(const std::string& path);

// A fixture text of tests/ckorval/fixtures: "^A" is the byte 1, \r \n \t
// and \xNN are escapes, and the file's own line ends are not part of it.
std::string fixture(const char* name);

// True when nobody, this process included, holds the header lock of the
// base at path (a fresh open of its .SHD can take it).
bool header_lock_free(const std::string& path);

// The user list with users 1 to 57: 1 "The Sysop", 57 "Pat Buyer".
std::string name_list();

}  // namespace fwdtest
