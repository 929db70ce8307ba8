// A caller at the check: a temporary board with the default display files,
// the kit's session globals from its drop file, the terminal double, and a
// transaction entry prepared as the session leaves it before the check.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "ckorval/amount.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "tests/ckorval/vscreen.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace test {

struct CheckCaller {
    explicit CheckCaller(char type, const DropFileOptions& opt = {}) : board(opt) {
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(fs::path(CKORVAL_SOURCE_DIR) / "display"))
            fs::copy_file(e.path(), fs::path(board.door) / e.path().filename(), fs::copy_options::overwrite_existing);
        board.init_kit();
        term.clear();
        set_field(door::is_canadian, "Y");
        set_field(door::pay_to, "CKORVAL Sample Board Shop");
        door::trans = 1;
        cur().type_acct[0] = type;
        set_field(cur().ck_amnt, "25.00");
        set_field(door::allow_change, "Y");
    }

    // Replaces every display file by a marker line "{name}", so a test can
    // follow which files the dialogue showed, in order.
    void marker_files() {
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(board.door))
            if (e.path().extension() == ".msg")
                board.write_file(e.path().string(), "{" + e.path().stem().string() + "}\r\n");
    }
    // The marker lines shown so far, in order.
    std::vector<std::string> shown() const {
        std::vector<std::string> v;
        const std::string& out = term.output;
        for (size_t p = out.find('{'); p != std::string::npos; p = out.find('{', p + 1)) {
            size_t e = out.find('}', p);
            if (e == std::string::npos) break;
            v.push_back(out.substr(p + 1, e - p - 1));
        }
        return v;
    }

    // Types the keys (each kReads the caller reading an error before
    // answering it) and runs fn; the exit code, or -1 when fn returned.
    template <typename Fn>
    int run(const std::string& keys, Fn&& fn) {
        term.type_reading(keys);
        return run_to_exit(fn);
    }

    TempBoard board;
    FakeTerminal term;
};

}  // namespace test
