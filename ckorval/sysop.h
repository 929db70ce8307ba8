// The sysop's switches that run no session: --check, --status, --init-door,
// and --refuse-root, which the transmission unit gives.
#pragma once

// Runs --check [node directory], --status [--json] or --init-door DIR when
// one of them is among the arguments and returns its exit code. Otherwise
// takes --refuse-root out of the arguments (argc lowered) and returns 1,
// with a line on standard error, when the program runs as root and was
// given it; -1 when the door's own start is to follow.
int run_sysop_switch(int* argc, char** argv);
