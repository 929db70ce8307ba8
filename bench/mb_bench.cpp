// Posting into and reading from message bases of 0, 10,000 and 100,000
// messages, each against its floor.
//
// Posting goes through the door's own procedure (post_message: data blocks
// under the header lock, then the header and index), in reuse and in direct
// mode. After every post the base is put back to its size (timing paused),
// so every iteration posts into a base of exactly n messages. Its floor
// writes the same bytes a post adds (data block, header block, index
// record, status, and in reuse mode one .SDA and one .SHA entry) with one
// pwrite each. The counters give the read and write system calls per post.
//
// Reading by number is the reader's path: the index search, the header and
// the text (mb_getmsgidx, mb_getmsghdr, mb_getmsgtxt) on an open base. Its
// floor is three preads: the index record, the header block, the data block.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "bench/bench_base.h"
#include "bench/bench_floor.h"
#include "ckorval/post.h"
#include "platform/terminal.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

const uint32_t kSizes[] = {0, 10'000, 100'000};

struct NullSink : plat::OutputSink {
    void write(const char*, size_t) override {}
} g_null;

// Read and write system calls of this process so far.
std::pair<uint64_t, uint64_t> io_calls() {
    std::ifstream f("/proc/self/io");
    std::string key;
    uint64_t v, r = 0, w = 0;
    while (f >> key >> v) {
        if (key == "syscr:") r = v;
        if (key == "syscw:") w = v;
    }
    return {r, w};
}

// The base's files by extension, opened for putting them back after a post.
struct Files {
    static constexpr const char* kExts[] = {".SHD", ".SDT", ".SID", ".SDA", ".SHA"};
    int fd[5] = {-1, -1, -1, -1, -1};
    off_t size[5] = {};
    uint8_t status[mb::kHeaderStart];
    explicit Files(const std::string& path) {
        for (int i = 0; i < 5; ++i) {
            fd[i] = ::open((path + kExts[i]).c_str(), O_RDWR | O_CLOEXEC);
            if (fd[i] >= 0) size[i] = ::lseek(fd[i], 0, SEEK_END);
        }
        if (::pread(fd[0], status, sizeof status, 0) != static_cast<ssize_t>(sizeof status)) std::abort();
    }
    ~Files() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    // Cuts every file back to its first size and rewrites the status: one
    // write system call.
    void restore() {
        for (int i = 0; i < 5; ++i)
            if (fd[i] >= 0 && ::ftruncate(fd[i], size[i]) != 0) std::abort();
        if (::pwrite(fd[0], status, sizeof status, 0) != static_cast<ssize_t>(sizeof status)) std::abort();
    }
};

void post(benchmark::State& state, uint32_t n, bool direct) {
    const std::string path = bench::base_of(n, direct);
    Files files(path);
    plat::set_output(&g_null);
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    std::snprintf(time_zone, sizeof time_zone, "EST");  // zone code 0x412C
    msg_text text;
    text.clear();
    text.add("%s", bench::kText);
    const post_fields f{bench::kTo, bench::key_of(bench::kTo), bench::kFrom,
                        0,          bench::kSubject,           bench::key_of(bench::kSubject)};
    // post_message notes each base it opens on the standard error stream.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDERR_FILENO);
    const auto before = io_calls();
    for (auto _ : state) {
        if (!post_message(text, f)) {
            state.SkipWithError("post_message failed");
            break;
        }
        state.PauseTiming();
        files.restore();
        state.ResumeTiming();
    }
    const auto after = io_calls();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(null);
    const double it = static_cast<double>(state.iterations());
    state.counters["reads"] = static_cast<double>(after.first - before.first) / it;
    state.counters["writes"] = static_cast<double>(after.second - before.second) / it - 1;  // less restore's
}

void post_floor(benchmark::State& state, uint32_t n, bool direct) {
    const std::string path = bench::base_of(n, direct);
    Files files(path);
    uint8_t block[mb::kBlockSize] = {1};
    uint8_t rec[index_rec::kBytes] = {1};
    for (auto _ : state) {
        bool ok = ::pwrite(files.fd[1], block, sizeof block, files.size[1]) == sizeof block &&
                  ::pwrite(files.fd[0], block, sizeof block, files.size[0]) == sizeof block &&
                  ::pwrite(files.fd[2], rec, sizeof rec, files.size[2]) == sizeof rec &&
                  ::pwrite(files.fd[0], files.status + 8, 24, 8) == 24;
        if (!direct)
            ok = ok && ::pwrite(files.fd[3], block, 2, files.size[3]) == 2 &&
                 ::pwrite(files.fd[4], block, 1, files.size[4]) == 1;
        if (!ok) {
            state.SkipWithError("pwrite failed");
            break;
        }
        state.PauseTiming();
        files.restore();
        state.ResumeTiming();
    }
}

// Message numbers spread over the base in a fixed order.
uint32_t next_number(uint32_t& seed, uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return 1 + (seed >> 8) % n;
}

void read_by_number(benchmark::State& state, uint32_t n) {
    std::snprintf(mb_file, sizeof mb_file, "%s", bench::base_of(n, false).c_str());
    if (mb_open(10) != 0) {
        state.SkipWithError("mb_open failed");
        return;
    }
    uint32_t seed = 1;
    std::string text;
    for (auto _ : state) {
        mb_message msg{};
        msg.header.number = next_number(seed, n);
        text.clear();
        if (mb_getmsgidx(msg) != 0 || mb_getmsghdr(msg) != 0 || mb_getmsgtxt(msg, text) != 0) {
            state.SkipWithError("message not read");
            break;
        }
        mb_freemsgmem(msg);
        benchmark::DoNotOptimize(text.data());
    }
    mb_close();
}

void read_floor(benchmark::State& state, uint32_t n) {
    const std::string path = bench::base_of(n, false);
    const int sid = ::open((path + ".SID").c_str(), O_RDONLY | O_CLOEXEC);
    const int shd = ::open((path + ".SHD").c_str(), O_RDONLY | O_CLOEXEC);
    const int sdt = ::open((path + ".SDT").c_str(), O_RDONLY | O_CLOEXEC);
    uint32_t seed = 1;
    uint8_t rec[index_rec::kBytes], block[mb::kBlockSize];
    for (auto _ : state) {
        const uint32_t k = next_number(seed, n);
        if (::pread(sid, rec, sizeof rec, off_t{k - 1} * index_rec::kBytes) != sizeof rec) break;
        const auto idx = mb::decode<index_rec>(rec);
        if (::pread(shd, block, sizeof block, idx.header_pos) != sizeof block) break;
        const auto h = mb::decode<msg_header_rec>(block);
        if (::pread(sdt, block, sizeof block, h.data_offset) != sizeof block) break;
        benchmark::DoNotOptimize(block);
    }
    for (int fd : {sid, shd, sdt}) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const bool direct : {false, true}) {
        for (const uint32_t n : kSizes) {
            const std::string suffix = std::string(direct ? "direct/" : "reuse/") + std::to_string(n);
            benchmark::RegisterBenchmark(("post/" + suffix).c_str(), post, n, direct);
            benchmark::RegisterBenchmark(("post_floor/" + suffix).c_str(), post_floor, n, direct);
            pairs.emplace_back("post/" + suffix, "post_floor/" + suffix);
        }
    }
    for (const uint32_t n : {10'000u, 100'000u}) {
        const std::string suffix = std::to_string(n);
        benchmark::RegisterBenchmark(("read/" + suffix).c_str(), read_by_number, n);
        benchmark::RegisterBenchmark(("read_floor/" + suffix).c_str(), read_floor, n);
        pairs.emplace_back("read/" + suffix, "read_floor/" + suffix);
    }
    return bench::run_with_floors(argc, argv, pairs);
}
