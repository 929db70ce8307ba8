// A message's text in .SDT: writing its blocks, reading it back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "mblib/message.h"

// Appends the text of every text field (type 0) of a message read with
// mb_getmsghdr to text, without the 16-bit prefix of each field.
// 0; -1 a field lies beyond the end of .SDT, the fields add up to more
// than .SDT holds, or a field could not be read (text then holds the
// fields read before).
int mb_getmsgtxt(const mb_message& msg, std::string& text);

// Writes n bytes of message data at pos of the open base's .SDT in one
// positioned write that reaches the file at once (never a stale stream
// buffer), so the next node sees the grown file once the header lock is
// released. True when all of it was written.
bool mb_write_data(uint64_t pos, const void* buf, size_t n);
