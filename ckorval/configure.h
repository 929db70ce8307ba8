// The sysop's configuration dialogue (/C), which writes KORVAL.CFG.
#pragma once
#include <string>

// Leads the sysop through every setting, each input starting from the
// current value, and writes KORVAL.CFG. Ends the run with code 0 (RunEnd,
// ending.h) instead when the board is not Canadian (nothing written) or the file
// cannot be written (the old file kept).
void write_configure();

// Loads the twelve settings from KORVAL.CFG. A missing file (or one that
// cannot be turned into a stream) leads into the dialogue, which writes it
// or ends the run; when the file still cannot be read the run ends with
// code 0 (RunEnd), as it does after a read error. Settings whose lines are
// missing are left empty or 0.
void read_configure();  // for /C; a session or /M uses require_configure

// The twelve lines of KORVAL.CFG for the current settings.
std::string configure_text();

// Replaces KORVAL.CFG with configure_text(), atomically; on failure the
// error line, a pause and the end of the run with code 0 (RunEnd).
void save_configure();
