// Running other programs, and the program's exit.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Runs argv[0] with the arguments given (no shell), waits for it and returns
// its exit status; -1 when it cannot be started or did not exit normally.
int run_program(const std::vector<std::string>& argv);

// How a program run with a limit ended.
struct ProgramEnd {
    bool started = false;  // false: it could not be started (start_errno says why)
    int start_errno = 0;
    bool stopped = false;  // it ran past its limit and was stopped
    int status = -1;       // its exit status when it exited by itself
    int signal = 0;        // the signal that ended it when it was not stopped
};

// Runs argv[0] as run_program does, waiting at most limit_s seconds, asleep
// (a pidfd wakes the wait the moment the program ends; signals and a
// hang-up do not cut it short). The program leads a process group of its
// own, reads /dev/null, and its output and errors reach the caller's output
// (plat::out) through a pipe the door relays. A program still running at
// the limit is stopped with its group: SIGTERM, and SIGKILL two seconds
// later. Whatever it leaves behind, a descendant in a session of its own
// included, is ended the same way and reaped before this returns (the door
// is the subreaper of them all).
ProgramEnd run_program_limited(const std::vector<std::string>& argv, unsigned limit_s);

// The last step of a program's main function, once it has decided the
// code: flushes the output, restores the terminal, then ends the process;
// ending it closes its files, which drops the locks they hold. Nothing
// deeper ends the program: the kit and the door throw or return to main.
[[noreturn]] void exit_program(int code);

}  // namespace plat
