// A full disk at each write of a session: through the system-call table at
// every write, fsync and rename in turn, and on real small file systems
// (tmpfs mounts over the door's and the data directory, as root). The old
// files stay whole, the caller is told, and nothing claims success for a
// check that was not stored.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/proofs/proof_support.h"

namespace fs = std::filesystem;

namespace {

// A board with one check stored and forwarded before the disk fills.
std::unique_ptr<test::E2EBoard> stored_board() {
    auto board = proof::new_board();
    auto s = board->start({}, 2);
    const auto steps = proof::checking_steps("1111");
    EXPECT_TRUE(proof::run_steps(*s, steps, 0, steps.size())) << s->screen();
    EXPECT_EQ(s->wait_exit(30000), 0) << s->screen();
    return board;
}

// What a full disk may do to the session, and what it may never do.
void expect_sound(const test::E2EBoard& board, int code, const std::string& screen, const std::string& what) {
    SCOPED_TRACE(what);
    const proof::Day day = proof::read_day(board.door() + "/DAILY.DBF");
    ASSERT_TRUE(day.valid) << day.why;
    EXPECT_EQ(day.dbfread, static_cast<int>(day.count)) << day.dbfread_why;
    ASSERT_GE(day.count, 1u);
    EXPECT_EQ(day.check_numbers[0], "1111");
    if (day.count == 1) {
        EXPECT_NE(code, 0) << "a check that was not stored ended as stored\n" << screen;
        EXPECT_EQ(screen.find("All Done"), std::string::npos) << screen;
        EXPECT_NE(screen.find("NOT processed"), std::string::npos) << "the caller was not told\n" << screen;
    }
    const proof::Log log = proof::read_log(board.door() + "/KORVAL.LOG");
    EXPECT_TRUE(log.whole) << "a torn log record";
    const proof::Base base = proof::read_base(board.root + "/data/MAIL");
    EXPECT_TRUE(base.consistent) << base.report;
    EXPECT_GE(base.readable, 2u);
}

int run_caller(const test::E2EBoard& board, const std::string& program,
               const std::vector<std::pair<std::string, std::string>>& env, std::string* screen) {
    auto s = proof::start_program(board, program, 1, env);
    const auto steps = proof::checking_steps("2222");
    proof::run_steps(*s, steps, 0, steps.size(), 8000);
    const int code = proof::finish(*s, 20000);
    *screen = s->raw();
    return code;
}

TEST(FullDisk, EachCallFailsWithNoSpaceInTurn) {
    int calls = 0;
    {
        auto board = stored_board();
        std::string screen;
        EXPECT_EQ(run_caller(*board, "fault_door", {{"CKORVAL_FAULT", "count:" + board->root + "/calls"}}, &screen), 0);
        std::ifstream(board->root + "/calls") >> calls;
    }
    ASSERT_GT(calls, 3);
    std::printf("[ proof    ] the disk full from each of a session's %d calls on\n", calls);
    proof::in_parallel(calls, [](int at) {
        const int i = at + 1;
        auto board = stored_board();
        std::string screen;
        const int code = run_caller(*board, "fault_door", {{"CKORVAL_FAULT", "enospc:" + std::to_string(i)}}, &screen);
        expect_sound(*board, code, screen, "no space from call " + std::to_string(i));
    });
}

// A tmpfs of the given size mounted over dir, holding what dir held.
class SmallDisk {
public:
    SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
        const std::string keep = dir + ".keep";
        fs::rename(dir, keep);
        fs::create_directory(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
        // The transmission program is not needed by a caller's session.
        for (const auto& e : fs::directory_iterator(keep))
            if (e.path().filename() != "SEND.EXE")
                fs::copy(e.path(), dir / e.path().filename(), fs::copy_options::recursive);
        fs::remove_all(keep);
    }
    ~SmallDisk() {
        if (!mounted_) return;
        const std::string keep = dir_.string() + ".keep";
        fs::create_directory(keep);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "filler")
                fs::copy(e.path(), keep / e.path().filename(), fs::copy_options::recursive);
        ::umount2(dir_.c_str(), MNT_DETACH);
        fs::remove_all(dir_);
        fs::rename(keep, dir_);
    }
    bool mounted() const { return mounted_; }
    // Fills the disk until only `room` bytes are left.
    void leave(uint64_t room) {
        struct statvfs v;
        if (::statvfs(dir_.c_str(), &v) != 0) return;
        const uint64_t free_bytes = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
        if (free_bytes <= room) return;
        std::ofstream f(fs::path(dir_) / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (uint64_t left = free_bytes - room; left >= 4096 && f; left -= 4096) f.write(block.data(), 4096);
    }

private:
    fs::path dir_;
    bool mounted_ = false;
};

TEST(FullDisk, SmallFileSystemsAtEveryFillLevel) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting small file systems needs root";
    {
        auto board = proof::new_board();
        SmallDisk disk(board->root + "/data", "1m");
        if (!disk.mounted()) GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    const std::vector<uint64_t> rooms = {0, 4096, 8192, 12288, 16384, 24576, 32768, 49152};
    const int cases = 2 * static_cast<int>(rooms.size());
    proof::in_parallel(cases, [&](int i) {
        const std::string which = i % 2 ? "data" : "door";
        const uint64_t room = rooms[static_cast<size_t>(i / 2)];
        auto board = stored_board();
        SmallDisk disk(board->root + "/" + which, "1m");
        ASSERT_TRUE(disk.mounted());
        disk.leave(room);
        std::string screen;
        const int code = run_caller(*board, "ckorval", {}, &screen);
        expect_sound(*board, code, screen, which + " with " + std::to_string(room) + " bytes left");
    });
    std::printf("[ proof    ] %d sessions on full small file systems\n", cases);
}

}  // namespace
