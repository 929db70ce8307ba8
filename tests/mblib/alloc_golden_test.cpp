// Reuse-mode allocation must keep choosing exactly the blocks a first-fit
// search from the start of each allocation file chooses. A base is built by
// a fixed history of posts, deletions and changes another node makes to the
// allocation files behind this process's back, and its files are compared
// with a golden copy made by the plain first-fit search that scanned the
// whole file on every post.
//
// CKORVAL_WRITE_GOLDEN=1 rewrites the golden file instead of comparing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include "mblib/mbhint.h"

#include "tests/mblib/mb_fixture.h"

namespace {

std::string golden_path() { return std::string(CKORVAL_SOURCE_DIR) + "/tests/fixtures/mb_reuse_history.txt"; }

// FNV-1a, to keep the golden file small for the two large files.
uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Deletes message `number` the way a reader's delete would: its data and
// header blocks given back under the header lock.
void delete_here(uint32_t number) {
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_lockmbhdr(10), 0);
    base_status_rec st{};
    ASSERT_EQ(mb_getstatus(st), 0);
    mb_message msg{};
    msg.header.number = number;
    ASSERT_EQ(mb_getmsgidx(msg), 0) << number;
    ASSERT_EQ(mb_getmsghdr(msg), 0) << number;
    ASSERT_EQ(mb_open_da(10), 0);
    ASSERT_EQ(mb_open_ha(10), 0);
    EXPECT_EQ(mb_freemsg(msg, st), 0);
    mb_close_da();
    mb_close_ha();
    mb_freemsgmem(msg);
    mb_close();
}

// The same deletion by another process (another node's reader).
void delete_message(uint32_t number, bool elsewhere) {
    if (!elsewhere) return delete_here(number);
    const pid_t pid = fork();
    if (pid == 0) {
        reset_mbvars();
        std::snprintf(mb_file, sizeof mb_file, "%s", getenv("MB_GOLDEN_BASE"));
        delete_here(number);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "deleting process " << st;
}

// Another node frees entries straight in the file (its own deletion, or a
// sysop's tool), without this process taking part.
void free_entries_outside(const mbtest::TempBase& base, const char* ext, size_t first, size_t bytes) {
    std::string map = base.bytes(ext);
    for (size_t i = first; i < first + bytes && i < map.size(); ++i) map[i] = 0;
    base.write(ext, map);
}

// The fixed history. Text lengths run from 1 to 1500 bytes (one to six
// blocks), so holes of every size appear and are refilled.
std::string build_history() {
    mbtest::TempBase base;
    base.create();
    setenv("MB_GOLDEN_BASE", mb_file, 1);
    std::vector<uint32_t> deletable;
    for (int i = 0; i < 90; ++i) {
        mbtest::Post p;
        p.text = std::string(static_cast<size_t>(1 + (i * 137) % 1500), static_cast<char>('a' + i % 26));
        p.subj = "Message " + std::to_string(i);
        p.time = 760000000u + static_cast<uint32_t>(i);
        const std::string r = mbtest::post(p);
        EXPECT_EQ(r, "") << i;
        deletable.push_back(static_cast<uint32_t>(i + 1));
        if (i % 7 == 6) {
            // Delete an older message: every third one of those still there.
            const size_t k = (static_cast<size_t>(i) * 3) % deletable.size();
            delete_message(deletable[k], i % 14 == 13);
            deletable.erase(deletable.begin() + static_cast<long>(k));
        }
        if (i % 11 == 10) {
            const size_t sda_entries = base.bytes(".SDA").size() / 2;
            free_entries_outside(base, ".SDA", 2 * ((static_cast<size_t>(i) * 5) % sda_entries), 4);
            const size_t sha_entries = base.bytes(".SHA").size();
            free_entries_outside(base, ".SHA", (static_cast<size_t>(i) * 3) % sha_entries, 1);
        }
        if (i == 60) {
            // A map cut short by another program: later posts extend it again.
            std::string sda = base.bytes(".SDA");
            base.write(".SDA", sda.substr(0, sda.size() - 7));
        }
    }
    std::ostringstream out;
    out << "SDA " << mbtest::hex(base.bytes(".SDA")) << "\n";
    out << "SHA " << mbtest::hex(base.bytes(".SHA")) << "\n";
    out << "SID " << mbtest::hex(base.bytes(".SID")) << "\n";
    out << "SHD " << std::hex << fnv(base.bytes(".SHD")) << " " << std::dec << base.bytes(".SHD").size() << "\n";
    out << "SDT " << std::hex << fnv(base.bytes(".SDT")) << " " << std::dec << base.bytes(".SDT").size() << "\n";
    return out.str();
}

// The same history with the free-space hint on (as posting runs) and off
// (every search from the first entry) gives the golden files.
TEST(AllocGolden, ReuseHistoryMatchesTheFirstFitFiles) {
    const std::string with_hint = build_history();
    mb::set_alloc_hint(false);
    const std::string without_hint = build_history();
    mb::set_alloc_hint(true);
    if (std::getenv("CKORVAL_WRITE_GOLDEN")) {
        std::ofstream(golden_path(), std::ios::binary | std::ios::trunc) << without_hint;
        GTEST_SKIP() << "golden written";
    }
    std::ifstream in(golden_path(), std::ios::binary);
    ASSERT_TRUE(in) << golden_path();
    std::ostringstream want;
    want << in.rdbuf();
    EXPECT_EQ(without_hint, want.str());
    EXPECT_EQ(with_hint, want.str());
}

// A child process inherits this process's knowledge of the map; what it
// then changes must still reach this process: it frees two blocks before
// the place this process last saw free space and takes one of them again,
// which leaves the map's size as it was.
TEST(AllocGolden, FreeSpaceLeftByAChildIsFound) {
    mbtest::TempBase base;
    base.create();
    ASSERT_EQ(mb_open(10), 0);
    ASSERT_EQ(mb_lockmbhdr(10), 0);
    ASSERT_EQ(mb_open_da(10), 0);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mb_allocdat(4 * 256, 1), k * 4 * 256);
    mb_close_da();

    const pid_t pid = fork();
    if (pid == 0) {
        bool ok = mb_open_da(10) == 0 && mb_freemsgdat(0, 2 * 256, 1) == 0 && mb_allocdat(256, 1) == 0;
        mb_close_da();
        _exit(ok ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

    ASSERT_EQ(mb_open_da(10), 0);
    EXPECT_EQ(mb_allocdat(256, 1), 256u);
    mb_close_da();
    mb_close();
}

}  // namespace
