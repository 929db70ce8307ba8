// What the message base is still owed: the whole messages (text, names,
// keys, time stamp) that a stored check or a transmission report could not
// post, kept in OWED.DAT in the door's directory (owner-only) until a later
// run posts them.
//
// A message is written to OWED.DAT, durably, before its posting starts, and
// taken out once it is posted: a door that dies between the store and the
// posting, or a posting that fails, leaves it owed. The make-up first looks
// for each owed message in the base by what the base records of it (sender,
// recipient, subject, time stamp, a CRC of the text), so a message posted
// just before the door died is never posted twice.
//
// A caller's messages are kept before the check's record is renamed into
// place, so a door killed right after the store still owes them; until the
// posting starts they are pending on the record (see owed_message).
//
// Every change of OWED.DAT is a read and an atomic rewrite under an OFD
// lock on OWED.LCK, which the kernel drops when a door dies.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ckorval/owedmessage.h"
#include "ckorval/post.h"

// The key of record n (1-based) of DAILY.DBF's bytes: a CRC of the record
// without its two date columns (every rewrite of the day changes those).
uint16_t dbf_record_key(const uint8_t* file, size_t size, int n);

// Takes messages out of OWED.DAT again (their check was not stored).
void cancel_owed(const std::vector<owed_message>& messages);

// The number of messages owed: 0 when OWED.DAT is absent, -1 when it cannot
// be read (damaged, not a regular file, unreadable).
int owed_message_count();

// The message of text with fields as it would be posted now, its time stamp
// the current time in the configured zone, with a fresh id.
owed_message make_owed(const msg_text& text, const post_fields& fields, const std::string& what);

// Records messages as owed (durably) before they are posted. False when
// OWED.DAT cannot be written: the sysop is told, and the caller posts all
// the same.
bool owe_messages(const std::vector<owed_message>& messages);

// Posts one message into the base at path `base` (as post_message does,
// on the caller's screen) and reports why it failed into *cause.
bool post_owed(const owed_message& m, const std::string& base, std::string* cause, bool quiet = false);

// After the posting of messages that owe_messages recorded: those posted
// are taken out of OWED.DAT (and the file removed when nothing is left);
// those not posted stay, with their cause, and the sysop is told of each
// (a notice in the maintenance user's message file and a line in
// KORVAL.LOG). posted[i] goes with messages[i].
void settle_owed(const std::vector<owed_message>& messages, const std::vector<bool>& posted);

// Posts what earlier runs still owe, without a word on the caller's screen
// and without a pause: one try for each message in turn, ending at the
// first that cannot be posted (the base is then not usable for the others
// either). A message found in the base already is taken out unposted.
// Every late posting and every failure is told to the sysop. Another node
// making up at the same time is not waited for.
// /M waits for another node's make-up (wait true) instead of skipping it.
void make_up_owed(bool wait = false);

// Tells the sysop: the notice in the maintenance user's message file and a
// line in KORVAL.LOG.
void tell_sysop(const std::string& notice);
