// Node messages.
#pragma once

// The interactive node-message dialogue.
void nodemsg();
