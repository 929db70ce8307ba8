/*
 * Tracks how far a run has come in one mark, state.reached, and carries out the abort path, which
 * leaves by throwing Abandoned. session_begun has to come before the other session marks, since
 * those do nothing while the mark is Start. run_to_end reads the mark once an exception has
 * unwound to it.
 */
#include "ckorval/ending.h"

#include <cstdio>

#include "ckorval/checkform.h"
#include "ckorval/doorfiles.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "ckorval/sequence.h"
#include "doorkit/doorvars.h"
#include "doorkit/display.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {}  // namespace

void session_begun() { state.reached = Reached::SessionBegun; }
void check_given() {
    if (state.reached == Reached::SessionBegun) state.reached = Reached::CheckGiven;
}
void store_begun() {
    if (state.reached != Reached::Start) state.reached = Reached::StoreBegun;
}
void check_stored() {
    if (state.reached != Reached::Start) state.reached = Reached::CheckStored;
}
void run_code_decided(int code) {
    state.reached = Reached::RunCodeDecided;
    state.run_code = code;
}
Reached run_reached() { return state.reached; }
// Still 0 until run_code_decided is called, so it has a meaning only at RunCodeDecided.
int decided_run_code() { return state.run_code; }

void aborted_user(OnAbort sequence) {
    // A Ctrl-C that answered the last question must not swallow the abort
    // screen: the kit's output stops while the interruption stands.
    aborted = 0;
    bputs("^An"_a);
    cls();
    show_file("aborted.msg");
    gotoxy_raw(8, 30);
    bprintf("\r\n\r\n^Ah^AcReturning to ^Aw%s^An^A7^Ah^Ac"_a, sys_name);
    bputs("^An"_a);
    clear_bottom(1);
    bputs("^An\r\n"_a);
    kit::pause();
    // A SessionEnd thrown by the pause skips this rewrite, so sequence.num then stays as it was.
    if (sequence == OnAbort::RewriteSequence) store_sequence_number(trans);
    write_abort_flag();
    throw Abandoned{};
}

void write_abort_flag() {
    char name[32];
    std::snprintf(name, sizeof name, "ABORTED.%s", node_number_text);
    rewrite_door_file(name, "aborted\r\n");
}

void display_close() {
    cls();
    gotoxy_raw(1, 0);
    show_file("close.msg");
}
