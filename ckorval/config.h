// KORVAL.CFG, the sysop's settings, and the reading and rewriting of the
// door's small text files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Loads the twelve settings from KORVAL.CFG. A missing file (or one that
// cannot be turned into a stream) leads into the dialogue, which writes it
// or ends the program; when the file still cannot be read the program ends
// with code 0, as it does after a read error. Settings whose lines are
// missing are left empty or 0.
void read_configure();  // for /C; a session or /M uses require_configure

// Reads the twelve settings from an open KORVAL.CFG; a short file leaves
// the rest empty or 0. False when the stream fails before its end.
bool load_configure_stream(FILE* fp);

// Reads the next line of fp into buf: at most size - 1 bytes of it, without
// the LF; the rest of a longer line is skipped, so the next call reads the
// next line. False at the end of the file or on a read error (ferror tells
// which).
bool read_text_line(FILE* fp, char* buf, size_t size);

// The leading decimal number of a text (blanks and a sign allowed before
// it); 0 when there is none or it does not fit 16 bits.
int16_t leading_number(const char* text);

// Replaces a file of the door's directory (a DOS-style name) whole and
// atomically: a crash or a full disk leaves the old content. An existing
// file keeps its permissions; a new one is readable and writable by its
// owner only. False, with the old file unchanged, on failure.
bool rewrite_door_file(const char* name, const std::string& bytes);
