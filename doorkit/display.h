// Display files: the sysop's texts of every screen, with attribute codes.
#pragma once

// Shows a display file with its attribute codes; path is upper-cased in
// place. No result: a missing file is shown as "File not Found: path".
void printfile(char* path);
