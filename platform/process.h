// Running other programs, and the one exit path.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Runs argv[0] with the arguments given (no shell), waits for it and returns
// its exit status; -1 when it cannot be started or did not exit normally.
int run_program(const std::vector<std::string>& argv);

// Registers a cleanup to run on the exit path, last registered first.
void at_exit(std::function<void()> fn);

// The one way out of the program: runs the cleanups, flushes the output,
// restores the terminal, then ends the process with the code.
[[noreturn]] void exit_program(int code);

// Tests replace the final step (which ends the process) with their own,
// typically one that throws; the hook must not return.
void set_exit_hook(std::function<void(int)> hook);
void clear_exit_cleanups();

}  // namespace plat
