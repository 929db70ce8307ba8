// The caller's terminal sends its cursor and editing keys as escape
// sequences: ESC [ or ESC O, parameters, then a final byte. The input layer
// reads each sequence whole and turns it into one key: Home, End, Left,
// Right, Insert and Delete become the codes the local keyboard's extended
// keys give (Ctrl-B, Ctrl-E, Ctrl-], Ctrl-F, Ctrl-_ and DEL, named in
// doorkit/keys.h); every other sequence (Up, Down, function keys, ...)
// means nothing to the door.
#pragma once

#include "doorkit/keys.h"

namespace keyseq {

constexpr int kEscWaitMs = 100;  // after ESC: longer than this, and it was ESC alone

// The key a whole sequence stands for, 0 for none. intro is '[' or 'O';
// params the bytes between it and the final byte (n of them).
char key_of(char intro, const char* params, int n, char final_byte);

// What reading after an ESC gave.
struct Read {
    int key;   // the key (as key_of), 0 for a sequence that means nothing, kit::kEsc for ESC alone
    int next;  // a byte read that belongs to no sequence and is the next key, -1 none
};

// Reads the rest of a sequence after an ESC from the caller's terminal.
// Each byte is waited for at most kEscWaitMs; one that cannot go on with
// the sequence ends it and comes back as next.
Read read_after_esc();

}  // namespace keyseq
