// Reading a message's text back from .SDT (the reader tool and the tests).
#pragma once
#include <cstdint>
#include <string>

#include "mblib/message.h"

// Appends the text of every text field (type 0) of a message read with
// mb_getmsghdr to text, without the 16-bit prefix of each field.
// 0; -1 a field lies beyond the end of .SDT, the fields add up to more
// than .SDT holds, or a field could not be read (text then holds the
// fields read before).
int mb_getmsgtxt(const mb_message& msg, std::string& text);
