// How a fuzz input that stands for several files is cut into them: each
// file's bytes follow a 16-bit little-endian length (cut to what is left).
#pragma once
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Reads 16 bits of the input as a section length and steps over them.
inline size_t take_len(const uint8_t*& data, size_t& size) {
    if (size < 2) return size;
    size_t n = data[0] | (data[1] << 8);
    data += 2;
    size -= 2;
    return n < size ? n : size;
}

}  // namespace fuzz
