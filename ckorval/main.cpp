#include "ckorval/entry.h"
#include "ckorval/sysop.h"
#include "ckorval/usage.h"
#include "platform/process.h"
#include "platform/terminal.h"

// The door's signal handlers go in before any other part of the program is
// initialised, so a Ctrl-C or a hang-up in its first moment is taken as at
// any later one instead of ending the process by the signal's default.
[[gnu::constructor(101)]] static void install_early_signal_handlers() { plat::install_signal_handlers(); }

int main(int argc, char** argv) {
    if (print_usage_or_version(argc, argv)) return 0;
    // The sysop's switches end as any run does: whatever they meet is decided
    // on the one main path.
    if (const int code = run_to_end([&] { return run_sysop_switch(&argc, argv); }); code >= 0) return code;
    plat::exit_program(ckorval_main(argc, argv));
}
