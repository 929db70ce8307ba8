// The sysop's configuration dialogue (/C), which writes KORVAL.CFG.
#pragma once
#include <string>

// Leads the sysop through every setting, each input starting from the
// current value, and writes KORVAL.CFG. Ends the program with code 0
// instead when the board is not Canadian (nothing written) or the file
// cannot be written (the old file kept).
void write_configure();

// The twelve lines of KORVAL.CFG for the current settings.
std::string configure_text();

// Replaces KORVAL.CFG with configure_text(), atomically; on failure the
// error line, a pause and the end with code 0.
void save_configure();
