// The program's entry: start-up, switches, mode dispatch, and the order of
// the caller's session.
#pragma once

// Runs the door with the program's arguments; ends through the exit path.
[[noreturn]] void ckorval_main(int argc, char** argv);

// The caller's session, from the welcome screen to exit code 0.
[[noreturn]] void run_session();

// The transmission run's follow-up (/M).
[[noreturn]] void run_transmission();
