// Placeholder until the node records are read: no node is listed.
#include "doorkit/nodes.h"

void nodesync() {}
int whos_online(bool) { return 0; }
