// The door's two other hot paths against their floors:
//
// Rewriting DAILY.DBF with 24 records (write_dbf: the bytes built, then a
// temporary file, write, fsync and rename). Its floor writes the same bytes
// the same safe way with no building: open, one write, fsync, rename.
//
// Writing the whole check screen (the screen cleared, the check drawn and
// every field of a filled-in check shown on it) to an output sink that
// drops the bytes. Its floor copies the same bytes once, as the least work
// that makes them, and hands them to the same sink in one call.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "bench/bench_base.h"
#include "bench/bench_floor.h"
#include "ckorval/checkform.h"
#include "ckorval/dbf.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/output.h"
#include "platform/terminal.h"
#include "tests/support/transaction_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// Counts the bytes (and keeps them once, for the floor).
struct CountingSink : plat::OutputSink {
    void write(const char* data, size_t len) override {
        bytes += len;
        if (keep) kept.append(data, len);
    }
    size_t bytes = 0;
    bool keep = false;
    std::string kept;
} g_sink;

void fill_day() {
    for (int n = 1; n <= 24; ++n) test::fill_transaction(recbuff[n], test::buyer_transaction(n));
    trans = 24;
}

void rewrite_dbf(benchmark::State& state) {
    if (::chdir(bench::scratch().path.c_str()) != 0) std::abort();
    fill_day();
    for (auto _ : state) {
        if (!write_dbf()) {
            state.SkipWithError("write_dbf failed");
            break;
        }
    }
}

void rewrite_dbf_floor(benchmark::State& state) {
    if (::chdir(bench::scratch().path.c_str()) != 0) std::abort();
    fill_day();
    const std::vector<uint8_t> bytes = build_dbf();
    for (auto _ : state) {
        const int fd = ::open("DAILY.DBF.new", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                        ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!ok || ::rename("DAILY.DBF.new", "DAILY.DBF") != 0) {
            state.SkipWithError("floor write failed");
            break;
        }
    }
}

void whole_check() {
    lncntr = 0;  // a fresh screen: no pause before the clear
    cls();
    draw_check();
    show_payee();
    show_ck_date();
    show_name_line1(2);
    show_or();
    show_name_line2();
    show_phone(0);
    show_ck_number();
    show_address();
    show_city();
    show_state();
    show_zipcode();
    show_amount();
    fill_check();
    show_aba();
    show_acct();
}

void setup_screen() {
    plat::set_output(&g_sink);
    user_misc = 3;  // an ANSI terminal in colour
    user_rows = 24;
    set_field(pay_to, "CKORVAL Sample Board Shop");
    set_field(is_canadian, "Y");
    trans = 1;
    test::fill_transaction(recbuff[1], test::buyer_transaction(1));
}

void check_screen(benchmark::State& state) {
    setup_screen();
    for (auto _ : state) {
        g_sink.bytes = 0;
        whole_check();
    }
    state.counters["bytes"] = static_cast<double>(g_sink.bytes);
}

void check_screen_floor(benchmark::State& state) {
    setup_screen();
    g_sink.kept.clear();
    g_sink.keep = true;
    whole_check();
    g_sink.keep = false;
    const std::string screen = g_sink.kept;
    std::string copy(screen.size(), '\0');
    plat::OutputSink* sink = &g_sink;
    for (auto _ : state) {
        std::memcpy(copy.data(), screen.data(), screen.size());
        sink->write(copy.data(), copy.size());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(screen.size());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("write_dbf/24", rewrite_dbf);
    benchmark::RegisterBenchmark("write_dbf_floor/24", rewrite_dbf_floor);
    benchmark::RegisterBenchmark("check_screen", check_screen);
    benchmark::RegisterBenchmark("check_screen_floor", check_screen_floor);
    return bench::run_with_floors(argc, argv,
                                  {{"write_dbf/24", "write_dbf_floor/24"}, {"check_screen", "check_screen_floor"}});
}
