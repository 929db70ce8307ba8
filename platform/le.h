// Little-endian byte cursors for every record that lives on disk (node
// records, the message base records, the DBF header). Fields are put and
// got one by one at explicit widths, never by copying a C++ struct, so a
// layout does not depend on the compiler or the machine.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Writes fields little-endian into out at pos (or only counts them when out
// is null, so a field list can measure itself at compile time).
struct LeWriter {
    uint8_t* out = nullptr;
    size_t pos = 0;
    constexpr void put(uint64_t v, int width) {
        for (int i = 0; i < width; ++i, ++pos)
            if (out) out[pos] = static_cast<uint8_t>(v >> (8 * i));
    }
    constexpr void u8(const uint8_t& v) { put(v, 1); }
    constexpr void u16(const uint16_t& v) { put(v, 2); }
    constexpr void u32(const uint32_t& v) { put(v, 4); }
    template <size_t N>
    constexpr void bytes(const uint8_t (&v)[N]) {
        for (size_t i = 0; i < N; ++i, ++pos)
            if (out) out[pos] = v[i];
    }
};

// Reads fields little-endian from in at pos.
struct LeReader {
    const uint8_t* in;
    size_t pos = 0;
    constexpr uint64_t get(int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; ++i, ++pos) v |= static_cast<uint64_t>(in[pos]) << (8 * i);
        return v;
    }
    constexpr void u8(uint8_t& v) { v = static_cast<uint8_t>(get(1)); }
    constexpr void u16(uint16_t& v) { v = static_cast<uint16_t>(get(2)); }
    constexpr void u32(uint32_t& v) { v = static_cast<uint32_t>(get(4)); }
    template <size_t N>
    constexpr void bytes(uint8_t (&v)[N]) {
        for (size_t i = 0; i < N; ++i, ++pos) v[i] = in[pos];
    }
};

// One field at a known offset, for records patched in place.
constexpr uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(LeReader{p}.get(2)); }
constexpr uint32_t get_le32(const uint8_t* p) { return static_cast<uint32_t>(LeReader{p}.get(4)); }
constexpr void put_le16(uint8_t* p, uint16_t v) { LeWriter{p}.put(v, 2); }
constexpr void put_le32(uint8_t* p, uint32_t v) { LeWriter{p}.put(v, 4); }

}  // namespace plat
