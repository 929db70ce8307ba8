// The default display files and ckorval --init-door, which puts copies of
// them into a door's directory.
#pragma once
#include <string>

// The display files a door's directory needs, one name per screen the door
// shows, as the defaults spell them; nullptr ends the list.
extern const char* const kDisplayFiles[];

// The folder of the default display files: share/ckorval/display beside the
// program's own bin/ (the package's /usr/share, an install prefix, or the
// build tree, which gets a copy), else the installed one the build names.
// "" when none is there.
std::string default_display_dir();

// Copies every default display file that the folder dir lacks (under any
// case of its name) into dir, creating dir (0700) when missing; a file that
// is there stays as it is. Says what it did on standard output, a failure on
// standard error. Returns the exit code: 0 done, 1 a failure.
int init_door(const std::string& dir);
