// Key sequences of the caller's terminal, read whole.
//
// Forms recognised, as xterm, the Linux console, PuTTY and ANSI-BBS
// terminals send them (modifier parameters such as ESC [ 1 ; 5 C change
// nothing: the final byte decides):
//   ESC [ C, ESC O C     Right        ESC [ D, ESC O D     Left
//   ESC [ H, ESC O H     Home         ESC [ F, ESC O F     End
//   ESC [ 1 ~, ESC [ 7 ~ Home         ESC [ 4 ~, ESC [ 8 ~ End
//   ESC [ 2 ~            Insert       ESC [ 3 ~            Delete
//   ESC [ @ (ANSI-BBS)   Insert       ESC [ K (ANSI-BBS)   End
//   ESC O c, ESC [ c     Right        ESC O d, ESC [ d     Left (rxvt,
//                                     with Ctrl or Shift)
// Up, Down, Page Up and Down, the function keys (ESC O P, ESC [ 1 1 ~,
// ESC [ [ A ...) and anything else with the shape of a sequence are read
// over and give no key.
#include "doorkit/keyseq.h"

#include "platform/terminal.h"

namespace keyseq {
namespace {

// The next byte of the terminal within kEscWaitMs, -1 when none came.
int byte_soon() {
    int b = plat::read_key();
    if (b >= 0) return b;
    plat::wait_key(kEscWaitMs);
    return plat::read_key();
}

bool parameter_byte(int b) { return b >= 0x20 && b <= 0x3F; }  // parameters and intermediates
bool final_byte(int b) { return b >= 0x40 && b <= 0x7E; }

int first_number(const char* params, int n) {
    int v = 0;
    for (int k = 0; k < n && params[k] >= '0' && params[k] <= '9'; ++k) v = v < 1000 ? v * 10 + (params[k] - '0') : v;
    return v;
}

}  // namespace

char key_of(char intro, const char* params, int n, char final_byte) {
    switch (final_byte) {
        case 'C':
            return kit::kRight;
        case 'D':
            return kit::kLeft;
        case 'H':
            return kit::kHome;
        case 'F':
            return kit::kEnd;
        case '@':
            return intro == '[' && n == 0 ? kit::kInsert : 0;
        case 'K':
            return intro == '[' && n == 0 ? kit::kEnd : 0;
        // rxvt's Shift (ESC [) and Ctrl (ESC O) forms of Right and Left.
        case 'c':
            return n == 0 ? kit::kRight : 0;
        case 'd':
            return n == 0 ? kit::kLeft : 0;
        case '~':
            if (intro != '[') return 0;
            switch (first_number(params, n)) {
                case 1:
                case 7:
                    return kit::kHome;
                case 2:
                    return kit::kInsert;
                case 3:
                    return kit::kDelete;
                case 4:
                case 8:
                    return kit::kEnd;
                default:
                    return 0;
            }
        default:
            return 0;
    }
}

Read read_after_esc() {
    const int intro = byte_soon();
    if (intro != '[' && intro != 'O') return {kit::kEsc, intro};
    char params[16];
    int n = 0;
    for (int b = byte_soon();; b = byte_soon()) {
        if (b < 0) return {0, -1};  // cut off: nothing to act on
        // The Linux console's function keys: ESC [ [ and one letter.
        if (b == '[' && intro == '[' && n == 0) {
            const int f = byte_soon();
            return {0, f < 0 || final_byte(f) ? -1 : f};
        }
        if (final_byte(b)) return {key_of(static_cast<char>(intro), params, n, static_cast<char>(b)), -1};
        if (!parameter_byte(b)) return {0, b};
        if (n < static_cast<int>(sizeof params)) params[n++] = static_cast<char>(b);
    }
}

}  // namespace keyseq
