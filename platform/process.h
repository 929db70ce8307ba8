// Running other programs, writing whole files safely, and the one exit path.
#pragma once
#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// Runs argv[0] with the arguments given (no shell), waits for it and returns
// its exit status; -1 when it cannot be started or did not exit normally.
int run_program(const std::vector<std::string>& argv);

// Replaces path with the bytes given: a temporary file beside it, written,
// fsync'ed and renamed over it, so a crash or a full disk leaves the old
// content or the new, never a torn file. False (and the old file kept) on
// any failure.
bool write_file_atomic(const std::string& path, const void* data, size_t len, mode_t mode = 0600);

// The one way out of the program: flushes the output, restores the
// terminal, then ends the process with the code; ending it closes its files,
// which drops the locks they hold.
[[noreturn]] void exit_program(int code);

// The program's last word on how it ends: called once, first thing on the
// exit path, with the code asked for; the program ends with the code it
// returns. It may do work of its own first, and may end the program itself
// (exit_program again, which then does not call it). nullptr removes it.
void set_exit_filter(int (*filter)(int code));

// Tests replace the final step (which ends the process) with their own,
// typically one that throws; the hook must not return.
void set_exit_hook(std::function<void(int)> hook);

}  // namespace plat
