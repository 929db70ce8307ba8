/*
 * Renders captured door output through libvterm and lets a test read the resulting screen. feed
 * turns each code page 437 byte into UTF-8, adds the carriage returns, has the cursor save and
 * restore sequences rewritten and passes the result to the emulator. cell goes the other way,
 * mapping the character back to its byte, and text, row and screen are built on top of it. The
 * emulator keeps its state between feeds, so output may arrive in pieces.
 */
#include "tests/ckorval/vscreen.h"

#include <vterm.h>

#include <map>

#include "platform/cp437.h"

namespace test {
namespace {

// Code page 437 bytes go to the emulator as UTF-8 and come back as bytes.
uint32_t decode(const char* u) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(u);
    if (p[0] < 0x80) return p[0];
    // Two bytes carry 5 and 6 bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9. No character of the code
    // page needs more than three bytes, so there is no case for four.
    if ((p[0] & 0xE0) == 0xC0) return ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    return ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

// The table is built on first use by running the forward conversion over the upper 128 bytes, so
// the two directions cannot drift apart.
const std::map<uint32_t, uint32_t>& back_to_cp437() {
    static const std::map<uint32_t, uint32_t> m = [] {
        std::map<uint32_t, uint32_t> r;
        for (int b = 0x80; b <= 0xFF; ++b) r[decode(plat::cp437_to_utf8(static_cast<unsigned char>(b)))] = b;
        return r;
    }();
    return m;
}

}  // namespace

VScreen::VScreen(const std::string& bytes, int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vs_ = vterm_obtain_screen(vt_);
    // The screen has to be reset before the first bytes go in, as libvterm requires.
    vterm_screen_reset(vs_, 1);
    feed(bytes);
}

// vterm_free releases the screen along with the terminal, so vs_ must not be freed on its own.
VScreen::~VScreen() { vterm_free(vt_); }

void VScreen::feed(const std::string& bytes) {
    // The door's output layer turns LF into CR LF on the way out; the
    // captured bytes are from before that layer in process.
    std::string out;
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        if (static_cast<unsigned char>(c) >= 0x80) out += plat::cp437_to_utf8(static_cast<unsigned char>(c));
        else out += c;
    }
    // An escape sequence cut off at the end of this feed waits in carry_ and is completed by the
    // next one.
    const std::string vt = save_restore_for_vterm(carry_, out.data(), out.size());
    vterm_input_write(vt_, vt.data(), vt.size());
}

Cell VScreen::cell(int r, int c) const {
    Cell out = screen_cell(vs_, r, c);
    if (out.ch >= 0x80) {
        auto it = back_to_cp437().find(out.ch);
        out.ch = it != back_to_cp437().end() ? it->second : '?';
    }
    return out;
}

std::string VScreen::text(int r, int c, int n) const {
    std::string s;
    for (int k = 0; k < n; ++k) {
        uint32_t ch = cell(r, c + k).ch;
        s += ch < 256 ? static_cast<char>(ch) : '?';
    }
    return s;
}

std::string VScreen::row(int r) const {
    std::string s = text(r, 1, cols_);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string VScreen::screen() const {
    std::string s;
    for (int r = 1; r <= rows_; ++r) s += row(r) + "\n";
    return s;
}

int VScreen::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    // libvterm counts rows and columns from 0, this class from 1.
    return pos.row + 1;
}

int VScreen::cursor_col() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

}  // namespace test
