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

// How a caller's session may end, decided on the exit path (an exit filter,
// platform/process.h): every way out of the program passes through it (a session limit, a hang-up, a kit error,
// the abort screen's pause).
//   guard_session_end()   the session has begun: from now on any end that
//                         stores no check is an abandoned one (the abort
//                         flag ABORTED.<node>, exit code 1);
//   check_given()         the verification item is given: from now on any
//                         end first stores, logs and forwards the check
//                         (finish_session), so a hang-up, the time limit or
//                         inactivity at the closing screen cannot lose it;
//   check_refused()       the store refused it: an end is an abandoned one
//                         again (the refusal's own pauses included);
//   check_stored()        stored: the program ends as it will;
//   session_abandoned()   the abort path has left the flag itself.
void guard_session_end();
void check_given();
void check_refused();
void check_stored();
void session_abandoned();
