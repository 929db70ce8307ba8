// The end of a run: how the door's own code ends it, how far the run has
// come (from which the main function decides what an end means), the abort
// screen with its flag file, and the closing screen.
//
// Nothing here ends the program. The kit throws kit::SessionEnd
// (doorkit/sessionend.h) for a limit, a hang-up or unusable host files; the
// door throws RunEnd where it ends a run on its own, and Abandoned once the
// abort path has run. All of them unwind to run_to_end (entry.h), the main
// path, which alone decides the exit code and what must still be done.
#pragma once
#include <cstdint>

#include "ckorval/doorstate.h"

// The door ends the run with this code (a refused or unreadable
// configuration, a run of /M that cannot go on); in a caller's session the
// main path makes it an abandoned one.
struct RunEnd {
    int code;
};

// The abort path has run: its screen was shown and its flag file left; the
// program ends with code 1.
struct Abandoned {};

// How far the run has come (Reached, doorstate.h), set by the door's code
// as it goes: the session begun (entry), the verification item given
// (entry), the store begun and the check stored (finish_session), the /M
// run's code decided (sendrun, before its report).
void session_begun();
void check_given();
void store_begun();
void check_stored();
void run_code_decided(int code);
door::Reached run_reached();
int decided_run_code();

// What aborted_user does with sequence.num.
enum class OnAbort : uint8_t {
    KeepSequence,     // leaves it as it is (the day is full, the store refused)
    RewriteSequence,  // writes the current number again (never below one past the stored records)
};

// The abort screen; sequence.num as asked; the flag file ABORTED.<node>;
// then throws Abandoned. A hang-up or a limit at the screen's pause ends the
// session as abandoned all the same (the main path leaves the flag).
[[noreturn]] void aborted_user(OnAbort sequence);

// Leaves the abort flag file ABORTED.<node> ("aborted", CR LF).
void write_abort_flag();

// The closing screen, "close.msg" from the top of the screen.
void display_close();
