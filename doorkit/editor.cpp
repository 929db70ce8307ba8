// The line editor: one line of text from the caller, inside a field that
// starts at the cursor.
//
// Sequences sent to an ANSI terminal (a plain terminal gets only text,
// backspaces and spaces, and no cursor movement beyond them):
//   "\e[%dD" "\e[D"     cursor left n / one column: back to the field's start,
//                       back over a line rest just rewritten
//   "\e[%dC" "\e[C"     cursor right n / one column (End, Ctrl-N, Right)
//   "\e[K"              clear to the end of the line: a default being edited,
//                       the tail after a redraw
//   "\e[s" ... "\e[u"   save and restore the cursor around a clear to the end
//                       of the line (Ctrl-Y, redraw) and around the insert
//                       marker drawn at the right edge
// The insert marker is the byte 0xB0 written at column 80 blinking and bright.
// The terminal's own cursor and editing keys arrive already read whole by
// the input layer, as the codes below (Home Ctrl-B, End Ctrl-E, Left
// Ctrl-], Right Ctrl-F, Insert Ctrl-_, Delete DEL); its Backspace, whether
// Ctrl-H or DEL, arrives as Ctrl-H. A lone ESC does nothing here.
// Every sequence goes through the kit's output (bprintf), so it keeps its
// place among the text bytes.
#include "doorkit/editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "doorkit/doorvars.h"
#include "doorkit/input.h"
#include "doorkit/keys.h"
#include "doorkit/output.h"

namespace {

constexpr int kMaxLimit = 80;  // one screen line: the most a field holds

bool ansi() { return user_misc & 1; }

void backspaces(int n) {
    for (int k = 0; k < n; ++k) outchar('\b');
}
void spaces(int n) {
    for (int k = 0; k < n; ++k) outchar(' ');
}
void rubout(int n) {
    for (int k = 0; k < n; ++k) rputs("\b \b");
}
void left(int n) {
    if (n > 0) bprintf("\x1b[%dD", n);
}
void write_raw(const char* s, int n) {
    for (int k = 0; k < n; ++k) outchar(s[k]);
}

// Copies text (n bytes) into the caller's buffer as a string.
void store(char* str, const char* text, int n) {
    std::memcpy(str, text, static_cast<size_t>(n));
    str[n] = 0;
}

class Field;
Field* g_active = nullptr;  // the field being typed in

// One getstr call: the text, the cursor i, the length l, insert mode.
class Field {
public:
    Field(char* str, int limit, uint16_t mode) : str_(str), limit_(limit), mode_(mode) {}
    uint16_t run();

private:
    enum class Step { Go, Return };  // go on reading keys, or return result_

    void start();
    Step key(unsigned char ch);

    // The action of one editing key; nullptr for a key the editor passes over.
    using KeyAction = Step (Field::*)();
    static const KeyAction* action_for(unsigned char ch);
    Step code_key();
    Step home_key();
    Step delete_word_key();
    Step end_key();
    Step right_key();
    Step bell_key();
    Step backspace_key();
    Step tab_key();
    Step next_word_key();
    Step redraw_key();
    Step centre_key();
    Step delete_word_before_key();
    Step erase_line_key();
    Step cut_line_key();
    Step word_left_key();
    Step left_key();
    Step insert_key();
    Step delete_key();
    Step printable(unsigned char ch);
    Step wrap(unsigned char ch);
    uint16_t finish();

    void make_room();
    void make_room_shown();
    void cut(int at, int n);
    void toggle_insert();
    void end_insert();
    void redraw();
    void write_from_start();  // the text and blanks to the width, the cursor at i
    int word_end() const;
    int word_start() const;
    // Gives the text (n bytes) to the caller cleaned of codes that typed text
    // may not carry; redraws the field (cursor at `at`) when it held codes.
    void hand_over(int n, int at, uint16_t redraw_mode);

public:
    // Writes the text again from the field's start, where the cursor is.
    void redraw_from_start();

private:
    char* str_;
    int limit_;
    uint16_t mode_;
    uint8_t typing_attr_ = 7;  // the colours the caller's keys are echoed in
    char text_[kMaxLimit + 2] = {};
    int i_ = 0, l_ = 0;
    bool insert_ = false;
    uint16_t result_ = 0;
};

void Field::start() {
    if ((mode_ & MODE_BAR) && ansi()) {
        attr(0x1F);
        spaces(limit_);
        left(limit_);
    }
    // The carried word first, then the caller's text to edit, cut to fit.
    std::string start(wordwrap);
    wordwrap[0] = 0;
    if (mode_ & MODE_EDIT) start += str_;
    l_ = std::min(static_cast<int>(start.size()), limit_);
    std::memcpy(text_, start.data(), static_cast<size_t>(l_));
    text_[l_] = 0;

    const uint8_t saved = curatr;
    const bool autodel = (mode_ & MODE_AUTODEL) && l_ > 0;
    if (autodel) attr(0x71);
    rputs(text_);
    if ((mode_ & MODE_EDIT) && !(mode_ & (MODE_BAR | MODE_AUTODEL)) && ansi()) bprintf("\x1b[K");
    i_ = l_;
    if (!autodel) return;

    // The first key decides: a printable one replaces the default, anything
    // else keeps it. Space and TAB only decide; other keys count as typed.
    const unsigned char ch = static_cast<unsigned char>(getkey(mode_));
    attr(saved);
    if ((ch >= 32 && ch <= 126) || ch == kit::kDelete) {
        rubout(l_);
        i_ = l_ = 0;
        text_[0] = 0;
    } else {
        backspaces(l_);
        rputs(text_);
    }
    if (ch != ' ' && ch != '\t') ungetkey(static_cast<char>(ch));
}

uint16_t Field::run() {
    // The field the input layer writes again after a redraw of the screen,
    // for as long as this call runs (nested calls, as in a dialogue a hot
    // key opened, stand in for it meanwhile).
    struct Active {
        Field* before;
        explicit Active(Field* f) : before(g_active) { g_active = f; }
        ~Active() { g_active = before; }
    } active(this);
    start();
    for (;;) {
        typing_attr_ = curatr;
        const unsigned char ch = static_cast<unsigned char>(getkey(mode_));
        if (ch == '\r' || aborted) break;
        Step s = key(ch);
        if (s == Step::Return) return result_;
        l_ = std::max(l_, i_);
        if ((mode_ & MODE_END_EMPTY) && l_ == 0) return 0;
    }
    return finish();
}

// Room for one byte at the cursor in insert mode; the last byte falls off a
// full field. Insert mode ends when the cursor is at the field's last place.
void Field::make_room() {
    if (l_ < limit_) ++l_;
    if (l_ - i_ > 1) std::memmove(text_ + i_ + 1, text_ + i_, static_cast<size_t>(l_ - i_ - 1));
}

// make_room, with the moved text written again behind the cursor.
void Field::make_room_shown() {
    const int old_l = l_;
    make_room();
    if (i_ < old_l) {
        write_raw(text_ + i_, l_ - i_);
        left(l_ - i_);
    }
}

// Removes n bytes at position at.
void Field::cut(int at, int n) {
    std::memmove(text_ + at, text_ + at + n, static_cast<size_t>(l_ - at - n));
    l_ -= n;
}

// End of the word under the cursor and of the spaces after it.
int Field::word_end() const {
    int j = i_;
    while (j < l_ && text_[j] != ' ') ++j;
    while (j < l_ && text_[j] == ' ') ++j;
    return j;
}

// Start of the word before the cursor, over the spaces before it.
int Field::word_start() const {
    int j = i_;
    while (j > 0 && text_[j - 1] == ' ') --j;
    while (j > 0 && text_[j - 1] != ' ') --j;
    return j;
}

// The editor's keys: one action each, found by the key's code.
const Field::KeyAction* Field::action_for(unsigned char ch) {
    static constexpr KeyAction kControlKeys[32] = {
        nullptr,                  // NUL
        &Field::code_key,         // Ctrl-A: an attribute code follows
        &Field::home_key,         // Ctrl-B, Home
        nullptr,                  // Ctrl-C (handled before the editor)
        &Field::delete_word_key,  // Ctrl-D: the word at the cursor and the spaces after it
        &Field::end_key,          // Ctrl-E, End
        &Field::right_key,        // Ctrl-F, Right
        &Field::bell_key,         // Ctrl-G: a bell in the text
        &Field::backspace_key,    // Ctrl-H, Backspace
        &Field::tab_key,          // TAB: spaces to the next multiple of 4
        nullptr,
        nullptr,
        nullptr,                // LF, Ctrl-K, Ctrl-L
        nullptr,                // CR (ends the line before the table)
        &Field::next_word_key,  // Ctrl-N: to the next word
        nullptr,
        nullptr,
        nullptr,             // Ctrl-O, Ctrl-P, Ctrl-Q
        &Field::redraw_key,  // Ctrl-R: redraw
        nullptr,
        nullptr,
        nullptr,                         // Ctrl-S, Ctrl-T, Ctrl-U
        &Field::centre_key,              // Ctrl-V: centre the line and end
        &Field::delete_word_before_key,  // Ctrl-W: the word before the cursor
        &Field::erase_line_key,          // Ctrl-X: erase the line
        &Field::cut_line_key,            // Ctrl-Y: cut the line at the cursor
        nullptr,
        nullptr,                // Ctrl-Z, ESC
        &Field::word_left_key,  // Ctrl-\: to the start of the word before the cursor
        &Field::left_key,       // Ctrl-], Left
        nullptr,                // Ctrl-^
        &Field::insert_key,     // Ctrl-_, Insert
    };
    static constexpr KeyAction kDeleteAction = &Field::delete_key;  // DEL, Delete: the character under the cursor
    if (ch < 32) return kControlKeys[ch] ? &kControlKeys[ch] : nullptr;
    if (ch == kit::kDelete) return &kDeleteAction;
    return nullptr;
}

Field::Step Field::key(unsigned char ch) {
    if (const KeyAction* action = action_for(ch)) return (this->**action)();
    if (ch >= 32) return printable(ch);
    return Step::Go;
}

Field::Step Field::code_key() {
    if (!(mode_ & MODE_CODES) || i_ > limit_ - 3) return Step::Go;
    if (insert_) {
        make_room_shown();
        if (i_ == limit_ - 1) end_insert();
    }
    text_[i_++] = 1;
    outchar(1);
    return Step::Go;
}

Field::Step Field::home_key() {
    if (ansi() && i_ > 0) {
        left(i_);
        i_ = 0;
    }
    return Step::Go;
}

Field::Step Field::delete_word_key() {
    if (i_ < l_) {
        const int n = word_end() - i_;
        spaces(n);
        left(n);
        write_raw(text_ + i_ + n, l_ - i_ - n);
        spaces(n);
        left(l_ - i_);
        cut(i_, n);
    }
    return Step::Go;
}

Field::Step Field::end_key() {
    if (ansi() && i_ < l_) {
        bprintf("\x1b[%dC", l_ - i_);
        i_ = l_;
    }
    return Step::Go;
}

Field::Step Field::right_key() {
    if (i_ < l_ && ansi()) {
        bprintf("\x1b[C");
        ++i_;
    }
    return Step::Go;
}

Field::Step Field::bell_key() {
    if (!(mode_ & MODE_CODES)) return Step::Go;
    if (insert_) {
        make_room();
        if (i_ == limit_ - 1) insert_ = false;
    }
    if (i_ < limit_) {
        text_[i_++] = 7;
        outchar(7);
    }
    return Step::Go;
}

Field::Step Field::backspace_key() {
    if (i_ > 0) {
        const bool at_end = i_ == l_;
        --i_;
        cut(i_, 1);
        if (at_end) {
            rputs("\b \b");
        } else {
            outchar('\b');
            write_raw(text_ + i_, l_ - i_);
            outchar(' ');
            left(l_ - i_ + 1);
        }
    }
    return Step::Go;
}

Field::Step Field::tab_key() {
    if (i_ < limit_) {
        do {
            if (insert_) {
                make_room();
                if (i_ == limit_ - 1) end_insert();
            }
            text_[i_++] = ' ';
            outchar(' ');
        } while (i_ < limit_ && i_ % 4);
        l_ = std::max(l_, i_);
        if (insert_) redraw();
    }
    return Step::Go;
}

Field::Step Field::next_word_key() {
    if (ansi() && i_ < l_) {
        const int j = word_end();
        bprintf("\x1b[%dC", j - i_);
        i_ = j;
    }
    return Step::Go;
}

Field::Step Field::redraw_key() {
    l_ = std::max(l_, i_);
    redraw();
    return Step::Go;
}

Field::Step Field::centre_key() {
    text_[l_] = 0;
    const int v = bstrlen(text_);
    // The centred line must still fit the caller's buffer.
    const int pad = std::clamp((limit_ - v) / 2, 0, limit_ - l_);
    std::string line(static_cast<size_t>(pad), ' ');
    line.append(text_, static_cast<size_t>(l_));
    const int n = static_cast<int>(line.size());
    store(str_, line.data(), n);
    if (mode_ & MODE_CODES) {
        redrwstr(str_, i_, n, MODE_CODES);
    } else {
        backspaces(i_);
        bputs(str_);
    }
    if (mode_ & MODE_BAR) attr(7);
    outchar('\n');
    result_ = static_cast<uint16_t>(n);
    return Step::Return;
}

Field::Step Field::delete_word_before_key() {
    const int j = word_start();
    if (i_ < l_) {
        const int n = i_ - j;
        if (n == 0) return Step::Go;
        backspaces(n);
        write_raw(text_ + i_, l_ - i_);
        spaces(n);
        left(l_ - i_ + n);
        i_ = j;
        cut(j, n);
    } else {
        rubout(i_ - j);
        l_ = i_ = j;
    }
    return Step::Go;
}

Field::Step Field::erase_line_key() {
    spaces(l_ - i_);
    rubout(l_);
    i_ = l_ = 0;
    return Step::Go;
}

// Blanks the rest of the text, not the rest of the screen line: what
// stands beside the field stays.
Field::Step Field::cut_line_key() {
    if (ansi()) {
        spaces(l_ - i_);
        left(l_ - i_);
        l_ = i_;
    }
    return Step::Go;
}

Field::Step Field::word_left_key() {
    if (ansi() && i_ > 0) {
        const int j = word_start();
        left(i_ - j);
        i_ = j;
    }
    return Step::Go;
}

Field::Step Field::left_key() {
    if (i_ > 0 && ansi()) {
        bprintf("\x1b[D");
        --i_;
    }
    return Step::Go;
}

Field::Step Field::insert_key() {
    if (ansi()) toggle_insert();
    return Step::Go;
}

Field::Step Field::delete_key() {
    if (i_ < l_) {
        cut(i_, 1);
        write_raw(text_ + i_, l_ - i_);
        outchar(' ');
        left(l_ - i_ + 1);
    }
    return Step::Go;
}

void Field::toggle_insert() {
    if (insert_) {
        end_insert();
        return;
    }
    if (i_ >= l_) return;  // nothing to insert into at the end of the text
    insert_ = true;
    const uint8_t saved = curatr;
    bprintf("\x1b[s\x1b[%dC", kMaxLimit - i_);
    attr(curatr | 0x88);
    outchar(static_cast<char>(0xB0));
    attr(saved);
    bprintf("\x1b[u");
}

// Insert mode off, and its marker at the right edge taken away again: a
// blank in the normal colours where it stood, the cursor kept. Nothing
// else on the line is touched.
void Field::end_insert() {
    if (!insert_) return;
    insert_ = false;
    const uint8_t saved = curatr;
    bprintf("\x1b[s\x1b[%dC", kMaxLimit);
    attr(7);
    outchar(' ');
    attr(saved);
    bprintf("\x1b[u");
}

void Field::redraw_from_start() {
    attr(typing_attr_);
    write_from_start();
}

// The field's text written again over the field's own places, blanks after
// it up to the field's width, the cursor back at i.
void Field::redraw() {
    backspaces(i_);
    write_from_start();
}

void Field::write_from_start() {
    write_raw(text_, l_);
    spaces(limit_ - l_);
    if (ansi()) left(limit_ - i_);
    else backspaces(limit_ - i_);
}

Field::Step Field::printable(unsigned char ch) {
    if ((mode_ & MODE_WRAP) && i_ == limit_ && !insert_) return wrap(ch);
    if (i_ >= limit_) return Step::Go;
    if ((mode_ & MODE_AUTOCAP) && std::isalpha(ch)) {
        const char before = i_ > 0 ? text_[i_ - 1] : ' ';
        const bool word_start = before && std::strchr(" -._", before) != nullptr;
        ch = static_cast<unsigned char>(word_start ? std::toupper(ch) : std::tolower(ch));
    }
    if (insert_) {
        make_room_shown();
        if (i_ == limit_ - 1) end_insert();
    }
    text_[i_++] = static_cast<char>(ch);
    outchar(static_cast<char>(ch));
    return Step::Go;
}

// A printable key at the end of a full field with word wrap: the line ends,
// and the last word (if it starts in the field's second half) moves on to
// the next call together with the key.
Field::Step Field::wrap(unsigned char ch) {
    if (ch == ' ') {
        hand_over(i_, i_, MODE_CODES);
        outchar('\n');
        result_ = static_cast<uint16_t>(i_);
        return Step::Return;
    }
    int x = i_ - 1;
    while (x >= 0 && text_[x] != ' ') --x;
    if (x >= 0 && x >= limit_ / 2) {
        const int word = i_ - x - 1;
        std::memcpy(wordwrap, text_ + x + 1, static_cast<size_t>(word));
        wordwrap[word] = static_cast<char>(ch);
        wordwrap[word + 1] = 0;
        rubout(i_ - x);
        hand_over(x, x, mode_ & MODE_CODES);
        outchar('\n');
        result_ = static_cast<uint16_t>(x);
        return Step::Return;
    }
    wordwrap[0] = static_cast<char>(ch);
    wordwrap[1] = 0;
    hand_over(i_, i_, MODE_CODES);
    outchar('\n');
    result_ = static_cast<uint16_t>(i_);
    return Step::Return;
}

void Field::hand_over(int n, int at, uint16_t redraw_mode) {
    store(str_, text_, n);
    if (stripattr(str_)) redrwstr(str_, at, static_cast<int>(std::strlen(str_)), redraw_mode);
}

// CR or an abort: the text goes to the caller (unless aborted), the field is
// redrawn with its codes carried out when it holds any.
uint16_t Field::finish() {
    l_ = std::max(l_, i_);
    const bool was_aborted = aborted;
    if (!was_aborted) {
        store(str_, text_, l_);
        end_insert();
        if (stripattr(str_)) redrwstr(str_, i_, static_cast<int>(std::strlen(str_)), MODE_CODES);
    }
    if (mode_ & MODE_BAR) attr(7);
    if (!(mode_ & MODE_NO_CRLF)) {
        outchar('\r');
        if (!((mode_ & MODE_CODES) && was_aborted)) outchar('\n');
    }
    return was_aborted ? 0 : static_cast<uint16_t>(l_);
}

}  // namespace

// Takes one line into str (limit + 1 bytes at least; a limit above 80 is
// taken as 80). Result: the length typed, codes included; 0 after an abort,
// str then unchanged. The session limits end the session from inside
// (kit::SessionEnd, doorkit/sessionend.h).
uint16_t getstr(char* str, int limit, uint16_t mode) {
    limit = std::clamp(limit, 0, kMaxLimit);
    Field field(str, limit, mode);
    return field.run();
}

void redraw_active_field() {
    if (g_active) g_active->redraw_from_start();
}

// Redraws the field from str: l characters (cut or padded with spaces),
// starting i columns to the left of the cursor, which ends at position i.
void redrwstr(const char* str, int i, int l, uint16_t mode) {
    i = std::clamp(i, 0, kMaxLimit);
    l = std::clamp(l, 0, kMaxLimit);
    char copy[kMaxLimit + 1];
    const int n = static_cast<int>(strnlen(str, static_cast<size_t>(l)));
    std::memcpy(copy, str, static_cast<size_t>(n));
    std::memset(copy + n, ' ', static_cast<size_t>(l - n));
    copy[l] = 0;
    backspaces(i);
    if (mode & MODE_CODES) bputs(copy);
    else rputs(copy);
    if (ansi()) {
        rputs("\x1b[s\x1b[K\x1b[u");
        if (i < l) left(l - i);
    } else {
        spaces(kMaxLimit - l);
        backspaces(kMaxLimit - l);
    }
}

// Removes every ^A code that typed text may not carry, in place; colours,
// backgrounds, high intensity, blink, normal, clear, pause and line-count
// reset stay. Result: the number of ^A bytes met, valid or not.
uint8_t stripattr(char* str) {
    static constexpr char kKept[] = "-01234567BCGHIKLMNPQRWY_";
    unsigned count = 0;
    size_t o = 0;
    for (size_t k = 0; str[k];) {
        if (str[k] != 1) {
            str[o++] = str[k++];
            continue;
        }
        ++count;
        const char code = static_cast<char>(std::toupper(static_cast<unsigned char>(str[k + 1])));
        if (code == 0) break;  // a ^A at the very end goes alone
        if (std::strchr(kKept, code)) {
            str[o++] = str[k];
            str[o++] = str[k + 1];
        }
        k += 2;
    }
    str[o] = 0;
    return static_cast<uint8_t>(count);
}
