// The program's entry: start-up, switches, mode dispatch, and the order of
// the caller's session.
#pragma once

// Runs the door with the program's arguments; ends through the exit path.
[[noreturn]] void ckorval_main(int argc, char** argv);

// The caller's session, from the welcome screen to exit code 0.
[[noreturn]] void run_session();

// The session's end, once the check is taken: stores and counts the
// current transaction, logs it, forwards it, and ends the program with 0,
// or with 1 when sequence.num could not be written (its error line shown
// last, where the caller sees it).
[[noreturn]] void finish_session();

// The transmission run's follow-up (/M).
[[noreturn]] void run_transmission();
