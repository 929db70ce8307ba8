// Placeholder until node messages are exchanged.
#include "doorkit/nodemsg.h"

void nodemsg() {}
