// Opening outside files safely, whole-file replacement, and the sweep of
// dead writers' temporaries.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/safefile.h"
#include "platform/sysio.h"
#include "tests/platform/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

mode_t mode_of(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class SafeFile : public ::testing::Test {
protected:
    void SetUp() override { std::ofstream(path) << "old"; }
    void TearDown() override { plat::reset_sys(); }
    test::TempDir tmp{"ckorval-safefile"};
    std::string dir = tmp.path, path = dir + "/DATA.DAT";
};

using AtomicWrite = SafeFile;

TEST_F(AtomicWrite, ReplacesTheFileWithOwnerOnlyRights) {
    fs::remove(path);
    ASSERT_TRUE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "new");
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(AtomicWrite, ALeftoverTemporaryFileLendsNoRights) {
    const std::string leftover_tmp = plat::temporary_name(path);
    std::ofstream(leftover_tmp) << "leftover";
    ASSERT_EQ(chmod(leftover_tmp.c_str(), 0644), 0);
    ASSERT_TRUE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(slurp(path), "new");
}

TEST_F(AtomicWrite, AFailureAtAnyStepKeepsTheOldContent) {
    plat::sys().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    EXPECT_FALSE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "old");
    plat::reset_sys();

    plat::sys().fsync = [](int) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "old");
    plat::reset_sys();

    plat::sys().rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    EXPECT_FALSE(plat::write_file_atomic(path, "new", 3));
    EXPECT_EQ(slurp(path), "old");

    // No temporary file is left behind.
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().string().find(path + ".tmp"), std::string::npos);
}

TEST_F(SafeFile, CopyStartsFromAFreshFileAndTakesOnlyAPlainFile) {
    const std::string to = dir + "/C7412345.dbf";
    std::ofstream(path, std::ios::binary) << std::string("day\0\x1a", 5);
    // A link planted at the temporary name does not receive the bytes.
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, plat::temporary_name(to));
    ASSERT_TRUE(plat::copy_file_atomic(path, to));
    EXPECT_EQ(slurp(victim), "keep");
    EXPECT_EQ(slurp(to), std::string("day\0\x1a", 5));
    EXPECT_EQ(mode_of(to), 0600u);
    EXPECT_FALSE(fs::is_symlink(to));
    // A FIFO in the day's file's place is refused at once, not waited on.
    const std::string fifo = dir + "/FIFO.DBF";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(plat::copy_file_atomic(fifo, dir + "/X.dbf"));
    EXPECT_FALSE(fs::exists(dir + "/X.dbf"));
    // A failed write keeps the earlier copy whole.
    plat::sys().write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    std::ofstream(path) << "other";
    EXPECT_FALSE(plat::copy_file_atomic(path, to));
    EXPECT_EQ(slurp(to), std::string("day\0\x1a", 5));
}

// What stands in a file's place decides whether it is opened: only a
// regular file is, and never after blocking on a FIFO nobody writes.
TEST_F(SafeFile, OnlyARegularFileIsOpened) {
    const std::string fifo = dir + "/XTRN.DAT", sub = dir + "/SUB", link = dir + "/LINK";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(sub);
    fs::create_symlink(path, link);
    struct Case {
        std::string path;
        int flags;
        int err;  // 0: opened
    };
    const Case cases[] = {
        {path, O_RDONLY, 0},
        {link, O_RDONLY, 0},
        {link, O_RDONLY | O_NOFOLLOW, ELOOP},
        {fifo, O_RDONLY, ENXIO},
        {sub, O_RDONLY, EISDIR},
        {dir + "/MISSING", O_RDONLY, ENOENT},
        {path, O_WRONLY | O_APPEND | O_NOFOLLOW, 0},
    };
    for (const Case& c : cases) {
        errno = 0;
        const int fd = plat::open_regular(c.path, c.flags);
        if (c.err == 0) {
            EXPECT_GE(fd, 0) << c.path;
            // Blocking again: the caller's reads wait for data as usual.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
            ::close(fd);
        } else {
            EXPECT_EQ(fd, -1) << c.path;
            EXPECT_EQ(errno, c.err) << c.path;
        }
    }
}

// Temporaries of the named file whose writers are dead go; a living
// writer's, other files' and names that only look alike stay.
TEST_F(SafeFile, StaleTemporariesOfDeadWritersAreRemoved) {
    pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string gone[] = {"DATA.DAT.tmp" + d};
    const std::string kept[] = {"DATA.DAT.tmp" + std::to_string(::getpid()),
                                "OTHER.DAT.tmp" + d,
                                "DATA.DAT.tmpnotes",
                                "DATA.DAT.tmp",
                                "DATA.DAT.tmp1234567890",
                                "DATA.DAT"};
    for (const std::string& n : gone) std::ofstream(dir + "/" + n) << "x";
    for (const std::string& n : kept) std::ofstream(dir + "/" + n) << "x";
    plat::remove_stale_temporaries(path);
    for (const std::string& n : gone) EXPECT_FALSE(fs::exists(dir + "/" + n)) << n;
    for (const std::string& n : kept) EXPECT_TRUE(fs::exists(dir + "/" + n)) << n;
}

}  // namespace
