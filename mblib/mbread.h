// Reading messages back: finding an index record and reading a header.
// These take no lock; a reader that must see a header unchanged holds the
// message header lock (mb_lockmsghdr) around mb_getmsghdr.
#pragma once
#include <cstdint>

#include "mblib/message.h"
#include "mblib/records.h"

// Only the index records the status counts are messages: a record past them
// belongs to an addition stopped before its status write, and is ignored.

// With header.number 0, reads the index record at index_pos; otherwise
// finds header.number (numbers ascend through .SID: the place the number
// would have without gaps first, then a binary search).
// 0 found: index and index_pos filled; 1 not found or not readable.
int mb_getmsgidx(mb_message& msg);

// Reads the last counted, complete index record. 0; -1 no such record;
// -2 read failed.
int mb_getlastidx(index_rec& idx);

// Reads the header at index.header_pos into msg (index and index_pos are
// kept, everything else is replaced; the message must hold no memory).
// 0; -1 fixed header not read; -2 id not "SHD\x1a"; -9 version below
// 0x0110; -3 no memory; -4 a data field record not read; -8 the data field
// records do not fit in length; -5 a header field head not read (or does
// not fit in length); -6 a header field's bytes not read (or do not fit);
// -7 sender, recipient or subject missing. Every failure after the fixed
// header releases the message's memory. Each field buffer carries one zero
// byte more than the field, so the text views are zero-terminated.
int mb_getmsghdr(mb_message& msg);
