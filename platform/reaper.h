// The door's descendants: every process started from a program the door
// ran, wherever it went since (its own process group, a session of its
// own). The door is their subreaper, so an orphan among them becomes the
// door's child rather than init's, and none escapes the search, which
// follows the parent links that /proc shows.
#pragma once
#include <sys/types.h>

#include <functional>

namespace plat {

// Makes this process the subreaper of its descendants (once; later calls
// do nothing).
void become_subreaper();

// Ends every descendant: SIGTERM to the group `group` (0: none) and to each
// one found, then SIGKILL to whatever is still there after grace_ms, and
// reaps them all. Each wait sleeps until a descendant ends or the time is
// up; `drain` (when given) is called with a descriptor to also wake on and
// read (-1: none), so a program's output keeps flowing while it stops.
void end_descendants(pid_t group, int grace_ms, int drain_fd, const std::function<bool()>& drain);

}  // namespace plat
