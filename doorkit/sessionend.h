// How the kit ends a caller's session it cannot go on with: it throws
// kit::SessionEnd, naming the cause, and every function on the way unwinds
// back to the program's main function, which alone decides what the end
// means (a session's check stored, an abandoned session, a run's code) and
// how the program ends.
#pragma once

namespace kit {

enum class EndCause {
    Inactive,           // no key for sec_timeout seconds ("Inactive too long.")
    TimeUp,             // the caller's time on the board is used up ("Time's up.")
    HungUp,             // the connection is gone
    NodeInterrupted,    // the sysop set the node's interrupt flag
    HostFilesUnusable,  // initdata could not take the host's drop file or node files
};

struct SessionEnd {
    EndCause cause;
};

[[noreturn]] inline void end_session(EndCause cause) { throw SessionEnd{cause}; }

// The exit code of a kit's end where nothing else decides it: 1 when the
// host's files could not be taken, 0 for a caller who is gone or whose time
// is up (the host goes on with the next step of its own).
constexpr int exit_code(EndCause cause) { return cause == EndCause::HostFilesUnusable ? 1 : 0; }

}  // namespace kit
