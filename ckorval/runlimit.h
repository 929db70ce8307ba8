// Running the transmission program with a time limit.
#pragma once
#include <string>
#include <vector>

// Runs argv[0] with the arguments given (an argument vector, no shell) and
// waits at most limit_s seconds for it, sleeping (a pidfd wakes the wait the
// moment the program ends; signals and a hang-up do not cut it short). A
// program still running then is stopped: SIGTERM, and SIGKILL two seconds
// later. Its exit status; -1 when it could not be started, did not exit
// normally, or was stopped (*stopped set).
int run_with_limit(const std::vector<std::string>& argv, unsigned limit_s, bool* stopped);
