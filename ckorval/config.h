// KORVAL.CFG, the sysop's settings. The line reading and rewriting of the
// door's small text files are in doorfiles.h.
#pragma once
#include <cstdio>
#include <string>

#include "ckorval/doorfiles.h"  // for the files that reach its helpers through this header
#include "ckorval/doorstate.h"
#include "ckorval/record.h"

// Reads the twelve settings from an open KORVAL.CFG; a short file leaves
// the rest empty or 0. False when the stream fails before its end.
bool load_configure_stream(FILE* fp);

// Whether the sysop answered Yes to "Is this a production account": a
// (paperless) production account, whose new transactions are stored with
// account type "E". KORVAL.CFG keeps the answer in is_prod: 0 for Yes,
// 1 for No, as noyes gives it.
inline bool production_account() { return door::is_prod == 0; }

// The production-account rule, the one place it is applied from (the
// day's file and the messages): on a production account the current
// entry's type_acct becomes "E".
inline void apply_account_rule() {
    if (production_account()) cur().type_acct[0] = 'E';
}

// The message base's path as configured (message_base, never read past
// its field), without extension.
std::string message_base_path();

// Whether the last load found a message base path (line 9) longer than its
// 80-character field: such a path is refused, never used cut short.
bool message_base_overlong();
