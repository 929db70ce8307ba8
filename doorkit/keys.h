// The keys the kit and the door tell apart by name, as the bytes the input
// layer gives for them (doorkit/input.h). The terminal's cursor and editing
// keys arrive as the codes the local keyboard's extended keys give
// (doorkit/keyseq.h reads their sequences whole).
#pragma once

namespace kit {

constexpr char kCtrlC = 0x03;      // break: ends the answer being typed
constexpr char kBackspace = 0x08;  // Ctrl-H, and the DEL a terminal sends for Backspace
constexpr char kEsc = 0x1B;        // alone: no key sequence followed it

// The hot keys, served inside every key wait.
constexpr char kCtrlP = 0x10;      // the node-message dialogue
constexpr char kCtrlCaret = 0x1E;  // Ctrl-^: the node-message dialogue too
constexpr char kCtrlU = 0x15;      // the list of who is online

// The editing keys.
constexpr char kHome = 0x02;    // Ctrl-B
constexpr char kEnd = 0x05;     // Ctrl-E
constexpr char kRight = 0x06;   // Ctrl-F
constexpr char kLeft = 0x1D;    // Ctrl-]
constexpr char kInsert = 0x1F;  // Ctrl-_
constexpr char kDelete = 0x7F;  // the character under the cursor

}  // namespace kit
