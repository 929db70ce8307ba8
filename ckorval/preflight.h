// ckorval --check: the sysop's preflight of a node and the door's directory,
// run before the first caller. It runs no session and changes nothing: every
// file is opened for reading (NODE.DAB read and write, never written), no
// lock is taken, nothing is created, deleted or swept.
#pragma once

// Checks, with node_dir already set (SBBSNODE or the node directory given),
// each thing a caller's session and /M rely on, and prints one line per
// item on standard output: "ok    <item>: ..." or "FAIL  <item>: what is
// wrong - what to do" ("note  " for what is worth knowing but stops
// nothing). The items: the drop file (every line the door reads), NODE.DAB
// and the node number, NAME.DAT, INTRSBBS.DAT, the display files,
// KORVAL.CFG (every rule of the start-up check), the message base, the
// door's directory, the amount file, the transmission program and its time
// limit, and the files the door would create. Returns 0 when a caller's
// session and /M would work, 1 otherwise.
int run_preflight();
