// A caller at the check: a temporary board with the default display files,
// the kit's session globals from its drop file, the terminal double, and a
// transaction entry prepared as the session leaves it before the check.
#pragma once
#include <filesystem>
#include <string>

#include "ckorval/amount.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "tests/ckorval/vscreen.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

extern char allow_change[2];  // TEMP until amount.h declares it

namespace test {

struct CheckCaller {
    explicit CheckCaller(char type, const DropFileOptions& opt = {}) : board(opt) {
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(fs::path(CKORVAL_SOURCE_DIR) / "display"))
            fs::copy_file(e.path(), fs::path(board.door) / e.path().filename(), fs::copy_options::overwrite_existing);
        board.init_kit();
        term.clear();
        set_field(is_canadian, "Y");
        set_field(pay_to, "CKORVAL Sample Board Shop");
        trans = 1;
        cur().type_acct[0] = type;
        set_field(cur().ck_amnt, "25.00");
        set_field(allow_change, "Y");
    }

    // Types the keys and runs fn; the exit code, or -1 when fn returned.
    template <typename Fn>
    int run(const std::string& keys, Fn&& fn) {
        term.type(keys);
        return run_to_exit(fn);
    }

    TempBoard board;
    FakeTerminal term;
};

}  // namespace test
