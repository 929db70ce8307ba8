// User and node files.
#pragma once

// Acts on this node's flags: messages waiting, an interruption.
void nodesync();
// Writes the list of active nodes; the number of other nodes listed.
int whos_online(bool listself);
