// The transmission run (/M) from the store lock to its exit code.
#pragma once
#include <string>
#include <vector>

// Takes the store lock, loads DAILY.DBF, sends the day (send_to_quv), gives
// the lock back, then tells the outcome on the screen and in the sysop's
// report; the run's exit code (transmit.h), kept by whatever ends the
// report (ckorval/ending.h). The lock is
// held only while the day's files are worked on: the pause left for a
// reader at the screen comes after it, and only when standard input is a
// terminal (a scheduler's run has none).
int run_transmission();

// /M with a KORVAL.CFG that cannot serve: each fault shown and logged in
// QUVSEND.LOG, the sysop told (a notice in user 1's message file, and the
// trouble report when the configuration still names a base and a
// maintenance user); throws RunEnd with code 2.
[[noreturn]] void refuse_run_configuration(const std::vector<std::string>& faults);
