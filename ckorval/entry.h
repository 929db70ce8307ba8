// The program's entry: start-up, switches, mode dispatch, the order of the
// caller's session, and the one place that decides how a run ends.
#pragma once
#include <functional>

// Runs the door with the program's arguments; the code the program ends
// with (main hands it to plat::exit_program).
int ckorval_main(int argc, char** argv);

// Runs step and returns the code the program ends with: the step's own when
// it returns, or else what its end means. A kit's end (a limit, a hang-up,
// unusable host files) or the door's own (RunEnd) is decided from how far
// the run came (ckorval/ending.h): in a caller's session before the
// verification item it is an abandoned one (the abort flag, code 1); once
// the item is given the check is stored, logged and forwarded first, with no
// pause; once /M has decided its code that code stays. ckorval_main runs
// the whole program through it, and tests run a part of it the same way.
int run_to_end(const std::function<int()>& step);

// The caller's session, from the welcome screen to the end of
// finish_session; its exit code.
int run_session();

// The session's end, once the check is taken: stores and counts the
// current transaction, logs it, forwards it; 0 (also when sequence.num could
// not be rewritten: the sysop is told, the check is stored).
int finish_session();
