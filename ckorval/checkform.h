// The check on the screen: the drawing of a personal check in rows 1 to 11,
// the place and form of every value on it, and the prompt area below it.
// The string routines the whole program uses are in substrings.h.
//
// Positions are (row, column) as written into "\e[%d;%dH"; column 0 is taken
// by terminals as column 1. Cursor moves bypass the kit's line counter.
#pragma once
#include <cstdint>

#include "ckorval/substrings.h"  // for the files that reach the routines through this header

// One line of the check template (row 1 to 11), as it is written: rows 2 to
// 11 begin with "\r\n". Anything else gives an empty text.
const char* check_template_line(int row);
// Writes the eleven template lines; the screen has just been cleared.
void draw_check();

// Overwrites n columns at (row, col) with cyan blanks and puts the cursor
// back at (row, col), so a shorter new value leaves no trace of an older one.
void blank_at(int row, int col, int n);

// The values on the check, each at its place and in its format, from the
// current transaction entry.
void show_payee();              // pay_to at (7,16)
void show_ck_date();            // (3,60)
void show_name_line1(int row);  // f_name1 l_name1 at (row,2), blanked first
void show_name_line2();         // f_name2 l_name2 at (3,2); no blanking
void show_or();                 // " or" after the first name line
void show_comp_name();          // (2,2), blanked first
void show_by();                 // " by" after the company name
int phone_col();                // where the telephone stands on row 2
void show_phone(int blanks);    // at phone_col() after `blanks` blanks
void blank_ck_number();         // its place and "CK# " blanked, the edge kept
void show_ck_number();          // (3,70)
void show_address();            // (4,2)
void show_city();               // (5,2)
void clear_city_tail();         // row 5 behind the city's blanking
void clear_row2_tail();         // row 2 behind the name line's blanking
void show_state();              // (5, len(city)+4)
void show_zipcode();            // (5, len(city)+8)
void show_amount();             // (6,61)
void show_aba();                // (10,4)
void show_acct();               // (10,18)

// Builds the amount line from the normalised ck_amnt ("125 Dollars and
// 50/100s") and writes it over the underline at (8,3), the underline drawn
// again first.
void fill_check();
// Clears rows 12 to 22; a non-zero flag then shows the information panel.
// Leaves the cursor at (12,0).
void clear_bottom(int16_t flag);
// Shows "KTRINFO.MSG" at (17,0); the cursor stays where the file ends.
void display_ktr();
// Moves to (row, col) and shows the display file `name` there.
void show_file_at(int row, int col, const char* name);

// The screen of the check drawn again whole (after a hot key's node list or
// node-message dialogue): the check with every value filled in so far, the
// information panel and the last prompt file, and the cursor at the field
// being typed in (note_field) or else where the prompt file ends.
void redraw_check_screen();
void note_field(int row, int col);  // row 0: no field is being typed in
void forget_screen();               // nothing shown yet
