// The host's drop file and the start of every session.
#pragma once

// Reads XTRN.DAT in node_dir (and INTRSBBS.DAT when there) into the session
// globals, opens NODE.DAB for the session, sizes the names of NAME.DAT and
// sets the screen defaults. A file that cannot be read ends the program
// with exit code 1 and its message.
void initdata();
// The Ctrl-Break (SIGINT) handler: sets aborted, nothing more.
void cbreakh();
