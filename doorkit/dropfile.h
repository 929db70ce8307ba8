// The host's drop file and the start of every session.
#pragma once
#include <string>
#include <vector>

// Reads XTRN.DAT in node_dir (and INTRSBBS.DAT when there) into the session
// globals, opens NODE.DAB for the session, sizes the names of NAME.DAT and
// sets the screen defaults. A file that cannot be read ends the session
// with its message (kit::SessionEnd, HostFilesUnusable: exit code 1).
void initdata();
// The Ctrl-Break (SIGINT) handler: sets aborted, nothing more.
void cbreakh();

// XTRN.DAT of node_dir parsed into the session globals as initdata parses
// it, with nothing shown, deleted or opened for a session: for a preflight
// that must change nothing.
struct DropFileRead {
    bool opened = false;               // there, a regular file, readable
    int lines = 0;                     // the lines it holds
    std::vector<std::string> missing;  // "line N, <field>" per required line absent
};
DropFileRead read_drop_file_quietly();

// The name length of USER\NAME.DAT in data_dir: 25 when the 26th byte of its
// first record is CR, else 30; -1 when the file cannot be opened or read.
int name_dat_name_length();
