// Code page 437, the character set of the check and the log, as UTF-8.
#pragma once

namespace plat {
// UTF-8 form of a byte 0x80..0xFF of code page 437.
const char* cp437_to_utf8(unsigned char c);
}  // namespace plat
