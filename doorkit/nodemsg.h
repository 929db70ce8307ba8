// Node messages: one-line messages between the callers of a board's nodes.
//
// Short messages for user n wait in MSGS\nnnn.MSG under data_dir, node
// messages for node n in MSGS\Nnnn.MSG. A sender appends its text and raises
// a flag in the receiver's node record (NODE_MSGW, NODE_NMSG); the receiver
// sees the flag in nodesync(), shows the file and empties it (truncates it;
// the file stays). Every file is opened through nopen with a writing access,
// so two nodes never append or empty a file at the same time.
#pragma once
#include <cstdint>
#include <string>

// The file of short messages for user n, and of node messages for node n,
// as a path on this system. An existing file of any case is found; a new
// one is spelt in lower case where the MSGS directory is.
std::string smsg_path(unsigned usernumber);
std::string nmsg_path(unsigned node);

// Appends text to the user's file and raises NODE_MSGW on each node where
// that user is on. False, with the message shown, when the file cannot be
// opened or written.
bool putsmsg(unsigned usernumber, const char* text);

// Shows and empties the user's file, and clears NODE_MSGW on this node.
void getsmsg(unsigned usernumber);

// Appends text to the node's file and raises NODE_NMSG on that node when it
// is in use. False, with the message shown, on failure.
bool putnmsg(unsigned node, const char* text);

// Clears NODE_NMSG on this node, then shows and empties its file.
void getnmsg();

// The dialogue: pick a node (or all) and send it a one-line message. Does
// nothing while nonodemsg is set or for a caller restricted with "C".
void nodemsg();
