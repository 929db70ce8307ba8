// The line editor: every line the door asks for is typed through getstr.
#pragma once
#include <cstdint>

// Takes one line of at most limit characters into str (its text is the
// starting value with MODE_EDIT; mode bits in input.h). Result: the length
// of the line as typed; 0 after an abort, str then unchanged.
uint16_t getstr(char* str, int limit, uint16_t mode);
// Redraws a field from str: l characters, the cursor ending at position i;
// attribute codes carried out when mode has MODE_CODES.
void redrwstr(const char* str, int i, int l, uint16_t mode);
// Removes from str the attribute codes typed text may not carry. Result:
// the number of ^A bytes found, valid or not.
uint8_t stripattr(char* str);

// Writes the field being typed in again, its text at the cursor and the
// cursor where it was in the text; nothing when no field is being typed.
// For the input layer, after the door has drawn its screen again.
void redraw_active_field();
