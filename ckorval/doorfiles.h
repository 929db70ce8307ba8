// The door's small text files (KORVAL.CFG, sequence.num, the amount and
// abort files): reading them line by line, their numbers, and replacing
// one whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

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
