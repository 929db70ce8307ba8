// The line editor: key sequences with the text returned and the bytes sent,
// word wrap across calls, the field redraw and the code filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "tests/support/fake_terminal.h"

namespace {

using test::FakeTerminal;
using test::printable;

// The constants below are built from E while the program starts. They are set up in the order they
// stand in, so E has to remain the first.
const std::string E = "\x1b";
const std::string kLeft = E + "[D";
const std::string kRight = E + "[C";
// The count in the middle is 80 less the cursor's place in the text: 79 with the cursor on the
// second character. Cases with the cursor elsewhere spell out their own, 78 on the third and 80 on
// the first.
const std::string kMarkerAt79 = E + "[s" + E + "[79C" + E + "[5m" + E + "[1m\xB0" + E + "[0m" + E + "[u";
const std::string kClearKeep = E + "[s" + E + "[K" + E + "[u";
// The insert marker taken away: a blank at the right edge, nothing else of
// the line touched, the cursor kept.
const std::string kMarkerGone = E + "[s" + E + "[80C " + E + "[u";

// One step back, a blank over the character and a step back again, n times. This works without
// ANSI, so it is the way characters at the end of the text are removed on both kinds of terminal.
std::string rubouts(int n) {
    std::string s;
    for (int k = 0; k < n; ++k) s += "\b \b";
    return s;
}

// A caller with time to spare on a terminal of the kind given, at the
// normal attribute.
void caller(uint8_t misc = 3) {
    user_misc = misc;
    curatr = 7;
    // timeleft counts from starttime, so both are set. A stale start could use up the hour and end
    // the call for lack of time.
    timeleft = 3600;
    starttime = plat::wall_time();
}

// One call of getstr, with everything it takes and everything it leaves. The bytes sent are
// compared whole, so a change in how the editor redraws shows up even if the text comes out right.
struct Case {
    const char* name;
    int limit;
    uint16_t mode;
    std::string start;  // the buffer's text before the call
    std::string keys;
    std::string str;  // the buffer after
    // Not always the length of str. An abort gives 0 and leaves the old text in the buffer, and
    // "invalid code removed" gives 3 for the one character that is left.
    int result;
    std::string sent;
    uint8_t misc = 3;  // colour ANSI; 0 plain
};

void run_cases(const Case* cases, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        const Case& c = cases[k];
        // New for each row, so keys not used up and bytes already sent do not reach the next one.
        FakeTerminal term;
        caller(c.misc);
        char buf[128];
        std::snprintf(buf, sizeof buf, "%s", c.start.c_str());
        term.type(c.keys);
        EXPECT_EQ(getstr(buf, c.limit, c.mode), c.result) << c.name;
        // Compared in printable form so that a failure shows the control bytes in a way that can
        // be read.
        EXPECT_EQ(printable(buf), printable(c.str)) << c.name;
        EXPECT_EQ(printable(term.output), printable(c.sent)) << c.name;
    }
}

// How a field with MODE_AUTODEL shows its old text until the first key: blue on a light ground,
// then the attribute reset.
const std::string kAutodelShown = E + "[34m" + E + "[47m12345" + E + "[0m";

// With MODE_AUTODEL the first key decides about the old text. A digit, a blank or Delete rubs all
// of it out, and the blank itself is not entered. Enter, Tab and Backspace keep it and write it
// again in the normal attribute, after which Backspace takes the last character off. A limit above
// 80 counts as 80.
TEST(Getstr, TypingCaseAndDefaults) {
    const Case cases[] = {
        {"upper", 5, MODE_UPPER, "", "ab\r", "AB", 2, "AB\r\n"},
        {"autocap", 20, MODE_AUTOCAP, "", "jOHN SMITH\r", "John Smith", 10, "John Smith\r\n"},
        {"autocap marks", 30, MODE_AUTOCAP, "", "mary-ann st.john a_b\r", "Mary-Ann St.John A_B", 20,
         "Mary-Ann St.John A_B\r\n"},
        {"digits", 10, MODE_DIGITS, "", "1a2\r", "12", 2, "12\r\n"},
        {"letters", 10, MODE_LETTERS, "", "a1b\r", "ab", 2, "ab\r\n"},
        {"autodel digit", 5, MODE_EDIT | MODE_AUTODEL, "12345", "6\r", "6", 1, kAutodelShown + rubouts(5) + "6\r\n"},
        {"autodel CR keeps", 5, MODE_EDIT | MODE_AUTODEL, "12345", "\r", "12345", 5,
         kAutodelShown + "\b\b\b\b\b12345\r\n"},
        {"autodel space erases", 5, MODE_EDIT | MODE_AUTODEL, "12345", " 7\r", "7", 1,
         kAutodelShown + rubouts(5) + "7\r\n"},
        {"autodel TAB keeps", 5, MODE_EDIT | MODE_AUTODEL, "12345", "\t\r", "12345", 5,
         kAutodelShown + "\b\b\b\b\b12345\r\n"},
        {"autodel Delete erases", 5, MODE_EDIT | MODE_AUTODEL, "12345", "\x1b[3~\r", "", 0,
         kAutodelShown + rubouts(5) + "\r\n"},
        {"autodel DEL is Backspace", 5, MODE_EDIT | MODE_AUTODEL, "12345", "\x7f\r", "1234", 4,
         kAutodelShown + "\b\b\b\b\b12345\b \b\r\n"},
        {"edit cut to limit", 3, MODE_EDIT, "ABCDE", "\r", "ABC", 3, "ABC" + E + "[K\r\n"},
        {"no edit ignores buffer", 5, 0, "old", "n\r", "n", 1, "n\r\n"},
        {"bar", 5, MODE_BAR, "", "ab\r", "ab", 2, E + "[1m" + E + "[44m     " + E + "[5Dab" + E + "[0m\r\n"},
        {"bar plain", 5, MODE_BAR, "", "ab\r", "ab", 2, "ab\r\n", 0},
        {"no crlf", 5, MODE_NO_CRLF, "", "ab\r", "ab", 2, "ab"},
        {"limit above 80", 100, 0, "", std::string(85, 'x') + "\r", std::string(80, 'x'), 80,
         std::string(80, 'x') + "\r\n"},
    };
    run_cases(cases, std::size(cases));
}

// The node list (Ctrl-U) in the middle of a field: the field's text comes
// back after it, and typing goes on.
TEST(Getstr, HotKeyPutsTheFieldBack) {
    FakeTerminal term;
    caller();
    char buf[11];
    // Split because "\x15c" would be read as a single hexadecimal escape.
    term.type(
        "ab\x15"
        "c\r");
    EXPECT_EQ(getstr(buf, 10, 0), 3);
    EXPECT_STREQ(buf, "abc");
    const std::string out = term.output;
    EXPECT_EQ(out.rfind("ab\n", 0), 0u) << printable(out);
    // size() is unsigned, so with fewer than six bytes the subtraction below would wrap and substr
    // would throw.
    ASSERT_GE(out.size(), 6u);
    // The text "ab" came back on a new line and the c typed afterwards joined it.
    EXPECT_EQ(out.substr(out.size() - 6), "\nabc\r\n") << printable(out);
}

// Tab fills with blanks to the next multiple of four, as far as the limit allows: from 6 to 8,
// from 4 to 8. Keys used inside the text rewrite only what lies behind the cursor. Backspace after
// the a of "abc" sends one step back, "bc", a blank over the freed place and three steps back.
// Ctrl-V centres the text, (20 - 4) / 2 = 8 blanks in front of "abcd", and ends the line without
// Enter.
TEST(Getstr, EditingKeys) {
    const Case cases[] = {
        {"tab at 0", 8, 0, "", "\t\r", "    ", 4, "    \r\n"},
        {"tab at 6", 8, 0, "", "abcdef\t\r", "abcdef  ", 8, "abcdef  \r\n"},
        {"tab at 8", 8, 0, "", "abcdefgh\t\r", "abcdefgh", 8, "abcdefgh\r\n"},
        {"tab at 4", 10, 0, "", "abcd\tx\r", "abcd    x", 9, "abcd    x\r\n"},
        {"backspace at end", 10, 0, "", "abc\b\r", "ab", 2, "abc\b \b\r\n"},
        {"backspace inside", 10, 0, "", "abc\x1b[D\x1b[D\b\r", "bc", 2,
         "abc" + kLeft + kLeft + "\bbc " + E + "[3D\r\n"},
        {"delete inside", 10, 0, "", "abc\x1b[D\x1b[D\x1b[3~\r", "ac", 2, "abc" + kLeft + kLeft + "c " + E + "[2D\r\n"},
        {"delete at end", 10, 0, "", "ab\x1b[3~\r", "ab", 2, "ab\r\n"},
        {"DEL at end is backspace", 10, 0, "", "abc\x7f\r", "ab", 2, "abc\b \b\r\n"},
        {"DEL inside is backspace", 10, 0, "", "abc\x1b[D\x1b[D\x7f\r", "bc", 2,
         "abc" + kLeft + kLeft + "\bbc " + E + "[3D\r\n"},
        {"ctrl-w at end", 10, 0, "", "ab cd\x17\r", "ab ", 3, "ab cd" + rubouts(2) + "\r\n"},
        {"ctrl-w over spaces", 10, 0, "", "ab cd \x17\r", "ab ", 3, "ab cd " + rubouts(3) + "\r\n"},
        {"ctrl-w inside", 20, 0, "", "ab cd ef\x1b[D\x1b[D\x1b[D\x17\r", "ab  ef", 6,
         "ab cd ef" + kLeft + kLeft + kLeft + "\b\b ef  " + E + "[5D\r\n"},
        {"ctrl-x", 10, 0, "", "abc\x1b[D\x18z\r", "z", 1, "abc" + kLeft + " " + rubouts(3) + "z\r\n"},
        {"ctrl-y", 10, 0, "", "abcd\x1b[D\x1b[D\x19\r", "ab", 2,
         "abcd" + kLeft + kLeft + "  \x1b[2D\r\n"},  // the text blanked, not the line
        {"ctrl-y plain", 10, 0, "", "ab\x19\r", "ab", 2, "ab\r\n", 0},
        {"ctrl-d", 20, 0, "", "ab cd ef\x02\x04\r", "cd ef", 5,
         "ab cd ef" + E + "[8D   " + E + "[3Dcd ef   " + E + "[8D\r\n"},
        {"home end", 10, 0, "", "abc\x02\x05X\r", "abcX", 4, "abc" + E + "[3D" + E + "[3CX\r\n"},
        {"ctrl-n", 10, 0, "", "ab cd\x02\x0eX\r", "ab Xd", 5, "ab cd" + E + "[5D" + E + "[3CX\r\n"},
        {"ctrl-backslash", 10, 0, "", "ab cd \x1cX\r", "ab Xd ", 6, "ab cd " + E + "[3DX\r\n"},
        {"ctrl-r", 10, 0, "", "ab\x12\r", "ab", 2,
         "ab\b\bab" + std::string(8, ' ') + "\x1b[8D\r\n"},  // to the field's width
        {"ctrl-v", 20, 0, "", "abcd\x16", "        abcd", 12, "abcd\b\b\b\b        abcd\n"},
        {"left right keys", 10, 0, "", "ab\x1d\x1d\x06X\r", "aX", 2, "ab" + kLeft + kLeft + kRight + "X\r\n"},
        {"cursor keys plain", 10, 0, "", "ab\x1d\x02X\r", "abX", 3, "abX\r\n", 0},
    };
    run_cases(cases, std::size(cases));
}

// Typing inside the text overwrites unless insert mode is on: "ab", one step left and X give "aX".
// A sequence the editor has no use for is swallowed with its parameters, so that "1;5C" does not
// end up in the field. On a plain terminal the cursor keys are swallowed as well.
TEST(Getstr, EscapeSequences) {
    const Case cases[] = {
        {"esc [ D overwrites", 10, 0, "", "ab\x1b[DX\r", "aX", 2, "ab" + kLeft + "X\r\n"},
        {"esc [ C", 10, 0, "", "ab\x1b[D\x1b[D\x1b[CX\r", "aX", 2, "ab" + kLeft + kLeft + kRight + "X\r\n"},
        {"esc [ C at end", 10, 0, "", "ab\x1b[C\r", "ab", 2, "ab\r\n"},
        {"esc [ A skipped", 10, 0, "", "ab\x1b[Ax\r", "abx", 3, "abx\r\n"},
        {"esc [ 1;5C skipped", 10, 0, "", "a\x1b[1;5Cb\r", "ab", 2, "ab\r\n"},
        {"esc x", 10, 0, "", "\x1bx\r", "x", 1, "x\r\n"},
        {"esc [ 3 ~ types nothing", 10, 0, "", "\x1b[3~\r", "", 0, "\r\n"},
        {"esc plain", 10, 0, "", "a\x1b[D\r", "a", 1, "a\r\n", 0},
    };
    run_cases(cases, std::size(cases));
}

// Insert mode works only inside the text; at its end the key does nothing. In "last place ends it"
// the limit is 4: X turns "abc" into "abXc" and puts the cursor on the last place, where the mode
// goes off, so Y overwrites the c. In a full field the character pushed past the limit is lost.
TEST(Getstr, InsertMode) {
    const Case cases[] = {
        {"insert and marker", 10, 0, "", "abc\x1b[D\x1b[D\x1fX\r", "aXbc", 4,
         "abc" + kLeft + kLeft + kMarkerAt79 + "bbc" + E + "[3DX" + kMarkerGone + "\r\n"},
        {"not at the end", 10, 0, "",
         "ab\x1f"
         "c\r",
         "abc", 3, "abc\r\n"},
        {"off again takes the marker away", 10, 0, "", "abc\x1b[D\x1f\x1fX\r", "abX", 3,
         "abc" + kLeft + E + "[s" + E + "[78C" + E + "[5m" + E + "[1m\xB0" + E + "[0m" + E + "[u" + kMarkerGone +
             "X\r\n"},
        {"last place ends it", 4, 0, "", "abc\x1b[D\x1fXYZ\r", "abXY", 4,
         "abc" + kLeft + E + "[s" + E + "[78C" + E + "[5m" + E + "[1m\xB0" + E + "[0m" + E + "[u" + "cc" + E + "[2DX" +
             "c" + E + "[1D" + kMarkerGone + "Y\r\n"},
        {"full field drops the last", 4, 0, "", "abcd\x02\x1fX\r", "Xabc", 4,
         "abcd" + E + "[4D" + E + "[s" + E + "[80C" + E + "[5m" + E + "[1m\xB0" + E + "[0m" + E + "[u" + "aabc" + E +
             "[4DX" + kMarkerGone + "\r\n"},
        {"plain has none", 10, 0, "",
         "ab\x1d\x1f"
         "c\r",
         "abc", 3, "abc\r\n", 0},
    };
    run_cases(cases, std::size(cases));
}

// Ctrl-A and its letter are stored as two characters, so "^Arhi" counts 4. The line is drawn again
// once the code is complete, with the colour in place of the code. Close to the limit, where a
// code would have no use, Ctrl-A is dropped and its letter typed as text. An abort or a line ended
// empty gives 0 and does not touch the buffer.
TEST(Getstr, CodesEndEmptyAndAbort) {
    const Case cases[] = {
        {"ctrl-a code", 10, MODE_CODES, "", "\x01rhi\r", "^Arhi"_a, 4,
         "^Arhi"_a + std::string("\b\b\b\b") + E + "[31mhi" + kClearKeep + "\r\n"},
        {"ctrl-a needs codes", 10, 0, "", "\x01rhi\r", "rhi", 3, "rhi\r\n"},
        {"invalid code removed", 10, MODE_CODES, "", "\x01,x\r", "x", 3,
         "^A,x"_a + std::string("\b\b\bx") + kClearKeep + "\r\n"},
        {"ctrl-a near the end", 4, MODE_CODES, "", "ab\x01r\r", "abr", 3, "abr\r\n"},
        {"ctrl-g codes", 10, MODE_CODES, "",
         "a\x07"
         "b\r",
         "a\x07"
         "b",
         3,
         "a\x07"
         "b\r\n"},
        {"ctrl-g ignored", 10, 0, "",
         "a\x07"
         "b\r",
         "ab", 2, "ab\r\n"},
        {"end empty at once", 10, MODE_END_EMPTY, "keep", "\b", "keep", 0, ""},
        {"end empty after erase", 10, MODE_END_EMPTY, "keep", "a\b", "keep", 0, "a\b \b"},
        {"abort with codes: no LF", 10, MODE_CODES, "keep", "ab\x03", "keep", 0, "ab\r"},
        {"abort", 10, 0, "keep", "ab\x03", "keep", 0, "ab\r\n"},
    };
    run_cases(cases, std::size(cases));
}

TEST(Getstr, WordWrapCarriesIntoTheNextCall) {
    FakeTerminal term;
    caller();
    char buf[81];
    // These are 21 keys for a limit of 20, so the final s is the one that forces the wrap.
    term.type("The quick brown foxes");
    EXPECT_EQ(getstr(buf, 20, MODE_WRAP), 15);
    EXPECT_STREQ(buf, "The quick brown");
    EXPECT_STREQ(wordwrap, "foxes");
    // Five places are rubbed out: the four letters already shown and the blank before them. The s
    // was not shown, but is carried along in "foxes".
    EXPECT_EQ(printable(term.take()), printable("The quick brown foxe" + rubouts(5) + "\n"));
    // The second call starts with the carried word and shows it as if it had just been typed.
    // "foxes" and " jump" make the 10 characters of the result, and the carry is used up.
    term.type(" jump\r");
    EXPECT_EQ(getstr(buf, 20, MODE_WRAP), 10);
    EXPECT_STREQ(buf, "foxes jump");
    EXPECT_STREQ(wordwrap, "");
    EXPECT_EQ(printable(term.take()), printable("foxes jump\r\n"));

    // A word that begins in the first half is not carried: only the key is.
    const std::string full = "A " + std::string(18, 'b');
    term.type(full + "c");
    EXPECT_EQ(getstr(buf, 20, MODE_WRAP), 20);
    EXPECT_EQ(std::string(buf), full);
    // The word starts at the third place of twenty. Carrying it would leave almost nothing on the
    // line, so the line stays full and the word is broken.
    EXPECT_STREQ(wordwrap, "c");
    EXPECT_EQ(printable(term.take()), printable(full + "\n"));
    // The carry is a global that the next call would put in front of its own text.
    wordwrap[0] = 0;

    // A space at the end just ends the line.
    term.type(std::string(20, 'd') + " ");
    EXPECT_EQ(getstr(buf, 20, MODE_WRAP), 20);
    // The blank that ended the line is dropped, so the next line does not begin with it.
    EXPECT_STREQ(wordwrap, "");
    EXPECT_EQ(term.take(), std::string(20, 'd') + "\n");

    // The carried word comes before the text to edit, cut to the limit.
    std::strcpy(wordwrap, "foo");
    std::strcpy(buf, "barbaz");
    term.type("\r");
    // The carried word is used without MODE_WRAP too. "foo" and "barbaz" joined and cut to five
    // give "fooba".
    EXPECT_EQ(getstr(buf, 5, MODE_EDIT), 5);
    EXPECT_STREQ(buf, "fooba");
    EXPECT_EQ(printable(term.take()), printable("fooba" + E + "[K\r\n"));
}

TEST(Getstr, WordWrapWithCodesRedrawsTheLine) {
    FakeTerminal term;
    caller();
    char buf[81];
    term.type("\x01rabcd efgh");
    // The code's two characters count toward the limit: with them "abcd efg" makes 10 and the h
    // forces the wrap. The 6 returned are the code and "abcd".
    EXPECT_EQ(getstr(buf, 10, MODE_WRAP | MODE_CODES), 6);
    EXPECT_STREQ(buf, "^Arabcd"_a);
    EXPECT_STREQ(wordwrap, "efgh");
    // After " efg" is rubbed out the cursor goes back six places, one for each stored character,
    // because the code was still shown as typed. The redraw then replaces it by its colour.
    EXPECT_EQ(printable(term.output),
              printable("^Arabcd efg"_a + rubouts(4) + "\b\b\b\b\b\b" + E + "[31mabcd" + kClearKeep + "\n"));
}

TEST(Getstr, InactivityEndsTheProgramFromInside) {
    FakeTerminal term;
    caller();
    char buf[11] = "";
    // No Enter follows, so getstr waits for a key that does not come until the inactivity limit
    // ends the program with code 0.
    term.type("ab");
    EXPECT_EQ(test::run_to_exit([&] { getstr(buf, 10, 0); }), 0);
    EXPECT_NE(term.output.find("Inactive too long.\r\n"), std::string::npos);
}

// Random key sequences through every mode combination, on both kinds of
// terminal and at limits from 0 to above 80. The caller's buffer is exactly
// limit + 1 bytes on the heap, so under ASan any write past it fails the
// test. Each call must leave a terminated text of at most limit characters,
// a result within the limit, and a carried word that fits its buffer.
TEST(Getstr, RandomKeysStayInsideTheBuffer) {
    // Control keys, then pieces of escape sequences repeated to make whole ones likely, then text
    // and two bytes above 127. Enter and Ctrl-C are not among them, because they end a call and
    // are added at a chosen rate below.
    static const char kKeys[] =
        "\x01\x02\x04\x05\x06\x07\x08\x09\x0e\x12\x16\x17\x18\x19\x1b\x1c\x1d\x1f\x7f"
        "[[[CCDDA1;~   --.._abcXYZ09\xb0\xff";
    // Gathered around the edges: no room at all, the steps of a Tab, half a line and both sides of
    // 80.
    static const int kLimits[] = {0, 1, 2, 3, 4, 5, 7, 8, 20, 39, 79, 80, 81, 200};
    // A fixed seed, so a failing sequence comes up again in the next run.
    std::mt19937 rng(20261222);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Every setting of the 13 low bits is tried. Leaving out those with bit 0x0020 halves the 8192
    // to 4096 modes.
    for (unsigned combo = 0; combo < 0x2000; ++combo) {
        if (combo & 0x0020) continue;  // the unused bit
        const uint16_t mode = static_cast<uint16_t>(combo);
        FakeTerminal term;
        caller(pick(2) ? 3 : 0);
        nonodemsg = 1;    // no hot-key dialogues in between
        sec_timeout = 2;  // a sequence that runs dry ends quickly
        const int limit = kLimits[pick(static_cast<int>(std::size(kLimits)))];
        // getstr takes no more than 80 characters, however large the limit it is given.
        const int cap = std::min(limit, 80);
        std::unique_ptr<char[]> buf(new char[static_cast<size_t>(limit) + 1]);
        const int start_len = pick(limit + 1);
        for (int k = 0; k < start_len; ++k) buf[k] = static_cast<char>('a' + pick(3) * (k % 5 == 4 ? 0 : 1));
        // Blanks at every seventh place, so that word keys and word wrap find words in the default
        // text.
        for (int k = 0; k < start_len; k += 7) buf[k] = ' ';
        for (int k = 3; k < start_len; k += 11) buf[k] = 1;  // codes in the default
        buf[start_len] = 0;
        // Seven characters, more than the smallest limits hold, so the carried word has to be cut
        // as well.
        if (pick(4) == 0) std::strcpy(wordwrap, "carried");

        std::string keys;
        const int n = 20 + pick(150);
        // About one key in forty is Enter. The size less one leaves out the literal's terminating
        // zero.
        for (int k = 0; k < n; ++k) keys += pick(40) ? kKeys[pick(static_cast<int>(sizeof kKeys - 1))] : '\r';
        if (pick(8) == 0) keys += '\x03';
        keys += "\r\r\r";
        term.type(keys);
        const std::string where = "mode " + std::to_string(mode) + " limit " + std::to_string(limit) + " keys " +
                                  printable(keys);

        // Line after line into the same buffer, a wrapped word carried on,
        // until the keys run dry and the inactivity limit ends the run.
        for (int call = 0; call < 8; ++call) {
            // Kept to tell a call that left the buffer alone from one that stored a line.
            const std::string before(buf.get());
            int result = -1;
            const int code = test::run_to_exit([&] { result = getstr(buf.get(), limit, mode); });
            // Checked before the loop may end, so it covers the call that ran into the inactivity
            // limit too.
            ASSERT_LE(std::strlen(wordwrap), 80u) << where;
            if (code != -1) break;
            // Looks at no more than the allocated bytes. A text without its terminator gives limit
            // + 1 and fails the next line instead of being read past its end.
            const size_t len = strnlen(buf.get(), static_cast<size_t>(limit) + 1);
            ASSERT_LE(len, static_cast<size_t>(limit)) << where;
            ASSERT_GE(result, 0) << where;
            ASSERT_LE(result, cap) << where;
            // An untouched buffer still holds the starting text, which can be up to 200 characters
            // long, so the bound of 80 below applies only to text that getstr stored.
            if (before == buf.get()) continue;  // an abort, or a line ended empty
            ASSERT_LE(len, static_cast<size_t>(cap)) << where;
            // The result may be larger than the stored length, since it counts invalid codes that
            // were then removed, but it must not be smaller.
            EXPECT_LE(len, static_cast<size_t>(result)) << where;
        }
    }
}

TEST(Redrwstr, Table) {
    struct RedrawCase {
        const char* str;
        // i is the cursor's place before the call and l the width of the field. The row "abcdef",
        // 2, 4 goes back two, writes four characters and goes back 4 - 2 = 2, so the cursor ends
        // where it was. A shorter text is filled with blanks to l. A plain terminal gets 80 - 3 =
        // 77 blanks and as many backspaces where the others get a clear to the end of the line.
        int i, l;
        uint16_t mode;
        uint8_t misc;
        std::string sent;
    } cases[] = {
        {"abcdef", 2, 4, 0, 3, "\b\babcd" + kClearKeep + E + "[2D"},
        {"ab", 0, 4, 0, 3, "ab  " + kClearKeep + E + "[4D"},
        {"^Arab"_a, 1, 4, MODE_CODES, 3, "\b" + E + "[31mab" + kClearKeep + E + "[3D"},
        {"^Arab"_a, 1, 4, 0, 3, "\b^Arab"_a + kClearKeep + E + "[3D"},
        {"ab", 1, 3, 0, 0, "\bab " + std::string(77, ' ') + std::string(77, '\b')},
    };
    for (const RedrawCase& c : cases) {
        FakeTerminal term;
        user_misc = c.misc;
        // A row with a colour code can leave another attribute behind, so each one starts from 7.
        curatr = 7;
        redrwstr(c.str, c.i, c.l, c.mode);
        EXPECT_EQ(printable(term.output), printable(c.sent)) << printable(c.str);
    }
}

// Valid codes stay in the text and invalid ones go together with their letter. The count covers
// both kinds: "^Ar^A,x" keeps one, loses one and gives 2. Two Ctrl-A in a row are one invalid
// code, and a Ctrl-A at the very end is removed alone.
TEST(Stripattr, Table) {
    struct StripCase {
        std::string in, out;
        int count;
    } cases[] = {
        {"^Ar^A,x"_a, "^Arx"_a, 2},
        {"^Ab^AY^A1^A-^A_^Ah^Ai^An^Al^Ap^Aq^Ak^Am^Ac^Ag^Aw"_a, "^Ab^AY^A1^A-^A_^Ah^Ai^An^Al^Ap^Aq^Ak^Am^Ac^Ag^Aw"_a,
         16},
        {"a^AZb^A.c^A>d"_a, "abcd", 3},
        {"^A^Ax"_a, "x", 1},
        {"end^A"_a, "end", 1},
        {"plain", "plain", 0},
    };
    for (const StripCase& c : cases) {
        std::string buf = c.in;
        EXPECT_EQ(stripattr(buf.data()), c.count) << printable(c.in);
        // The text is shortened in place by an earlier terminator, which the string's own size
        // does not follow. c_str() makes the comparison stop there.
        EXPECT_EQ(printable(buf.c_str()), printable(c.out));
    }
}

}  // namespace
