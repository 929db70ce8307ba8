// Display files: the sysop's texts of every screen, with attribute codes.
#pragma once

// Shows a display file with its attribute codes; path is upper-cased in
// place. No result: a missing file is shown as "File not Found: path".
void printfile(char* path);

// printfile for a name that stays as it is (a copy is upper-cased; a name
// of more than 127 characters is cut there).
void show_file(const char* name);
