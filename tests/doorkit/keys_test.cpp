// The keys of real terminals at every kind of prompt: the sequences that
// xterm, the Linux console, PuTTY and an ANSI-BBS terminal send for the
// cursor and editing keys. The line editor moves and edits with them; no
// other prompt takes any byte of a sequence for a letter, a digit or a
// hot key. Then a lone ESC, and bursts of hot keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/input.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "platform/clock.h"
#include "tests/doorkit/nodes_fixture.h"
#include "tests/support/fake_terminal.h"

namespace {

using test::FakeTerminal;
using test::in_use;
using test::NodeBoard;
using test::printable;

struct Terminal {
    const char* name;
    std::string up, down, right, left, home, end, insert, del, backspace, f1, page_up, ctrl_right;
    bool delete_is_backspace = false;  // sends DEL for its Delete key
};

const std::string E = "\x1b";

const Terminal kTerminals[] = {
    {"xterm", E + "[A", E + "[B", E + "[C", E + "[D", E + "[H", E + "[F", E + "[2~", E + "[3~", "\x7f", E + "OP",
     E + "[5~", E + "[1;5C"},
    {"xterm application cursor", E + "OA", E + "OB", E + "OC", E + "OD", E + "OH", E + "OF", E + "[2~", E + "[3~",
     "\x7f", E + "OP", E + "[5~", E + "[1;5C"},
    {"Linux console", E + "[A", E + "[B", E + "[C", E + "[D", E + "[1~", E + "[4~", E + "[2~", E + "[3~", "\x7f",
     E + "[[A", E + "[5~", E + "[C"},
    {"PuTTY", E + "[A", E + "[B", E + "[C", E + "[D", E + "[1~", E + "[4~", E + "[2~", E + "[3~", "\x7f", E + "[11~",
     E + "[5~", E + "OC"},
    {"rxvt", E + "[A", E + "[B", E + "[C", E + "[D", E + "[7~", E + "[8~", E + "[2~", E + "[3~", "\x7f", E + "[11~",
     E + "[5~", E + "Oc"},
    {"ANSI-BBS terminal", E + "[A", E + "[B", E + "[C", E + "[D", E + "[H", E + "[K", E + "[@", "\x7f", "\b", E + "OP",
     E + "[V", E + "[C", true},
};

// Every key of a terminal with whether it is one the line editor acts on.
std::vector<std::pair<std::string, bool>> keys_of(const Terminal& t) {
    return {{t.up, false},       {t.down, false}, {t.right, true},    {t.left, true},
            {t.home, true},      {t.end, true},   {t.insert, true},   {t.del, true},
            {t.backspace, true}, {t.f1, false},   {t.page_up, false}, {t.ctrl_right, true}};
}

std::string edit(const std::string& keys) {
    FakeTerminal term;
    test::colour_caller();
    term.type(keys + "\r");
    char buf[41] = "";
    getstr(buf, 40, 0);
    return buf;
}

TEST(TerminalKeys, LineEditorMovesAndEdits) {
    for (const Terminal& t : kTerminals) {
        struct Case {
            std::string keys;
            std::string text;
        } cases[] = {
            {"abcd" + t.left + "X", "abcX"},
            {"abcd" + t.left + t.left + t.right + "X", "abcX"},
            {"abcd" + t.left + t.left + t.ctrl_right + "X", "abcX"},
            {"abcd" + t.home + "X", "Xbcd"},
            {"abcd" + t.home + t.end + "X", "abcdX"},
            {"abcd" + t.left + t.left + t.insert + "X", "abXcd"},
            {"abcd" + t.left + t.left + t.del, t.delete_is_backspace ? "acd" : "abd"},
            {"abcd" + t.backspace, "abc"},
            {"abcd" + t.backspace + t.backspace + "X", "abX"},
            // Up, Down and the function keys do nothing, and Down does not end the line.
            {"abcd" + t.up + t.down + t.f1 + t.page_up + "X", "abcdX"},
            {"ab" + t.home + t.up + "X", "Xb"},
        };
        for (const Case& c : cases) EXPECT_EQ(edit(c.keys), c.text) << t.name << ": " << printable(c.keys);
    }
}

// Each form of sequence, read whole by the input layer: the key it stands
// for, or nothing (getkey then gives the x typed after it).
TEST(TerminalKeys, EachFormGivesItsKey) {
    struct Case {
        std::string seq;
        char key;
    } cases[] = {
        {E + "[A", 'x'},     {E + "[B", 'x'},     {E + "[C", 0x06},    {E + "[D", 0x1D},   {E + "OA", 'x'},
        {E + "OB", 'x'},     {E + "OC", 0x06},    {E + "OD", 0x1D},    {E + "[H", 0x02},   {E + "[F", 0x05},
        {E + "OH", 0x02},    {E + "OF", 0x05},    {E + "[1~", 0x02},   {E + "[2~", 0x1F},  {E + "[3~", 0x7F},
        {E + "[4~", 0x05},   {E + "[5~", 'x'},    {E + "[6~", 'x'},    {E + "[7~", 0x02},  {E + "[8~", 0x05},
        {E + "[1;5C", 0x06}, {E + "[1;2D", 0x1D}, {E + "[3;5~", 0x7F}, {E + "[1;5A", 'x'}, {E + "[@", 0x1F},
        {E + "[K", 0x05},    {E + "[2K", 'x'},    {E + "OP", 'x'},     {E + "[15~", 'x'},  {E + "[[A", 'x'},
        {E + "[?1;2c", 'x'}, {E + "[200~", 'x'},  {"\x7f", 0x08},      {"\b", 0x08},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        term.type(c.seq + "x");
        EXPECT_EQ(getkey(0), c.key) << printable(c.seq);
        if (c.key != 'x') {
            EXPECT_EQ(getkey(0), 'x') << printable(c.seq);
        }
        EXPECT_EQ(term.output, "") << printable(c.seq);
    }
}

// At the one-key prompts a sequence is one key that none of them takes:
// the letter, digit or answer typed after it is the one that counts, and
// nothing of the sequence is written.
TEST(TerminalKeys, NoOtherPromptTakesASequenceForALetterOrDigit) {
    for (const Terminal& t : kTerminals) {
        for (const auto& [key, editing] : keys_of(t)) {
            const std::string what = std::string(t.name) + ": " + printable(key);
            {
                FakeTerminal term;
                test::colour_caller();
                term.type(key + "Q");
                char list[] = "ABCDFHKOPQ~[@";
                EXPECT_EQ(getkeys(list, 12), 'Q') << what;
                EXPECT_EQ(printable(term.output), "Q\\n") << what;
            }
            {
                FakeTerminal term;
                test::colour_caller();
                term.type(key + "7\r");
                EXPECT_EQ(getnum(100), 7) << what;
                EXPECT_EQ(printable(term.output), "7\\n") << what;
            }
            {
                FakeTerminal term;
                test::colour_caller();
                term.type(key + "n");
                EXPECT_FALSE(yesno("Sure")) << what;
                term.type(key + "y");
                EXPECT_FALSE(noyes("Sure")) << what;
                EXPECT_EQ(term.output.find("Yes"), term.output.rfind("Yes")) << what;
                EXPECT_NE(term.output.find("No\r\n"), std::string::npos) << what;
            }
            {
                // The pause ends on the whole sequence of an editing key, or
                // not at all: nothing of it is left for the next prompt.
                FakeTerminal term;
                test::colour_caller();
                term.type(key + "xz");
                kit::pause();
                EXPECT_EQ(getkey(0), editing ? 'x' : 'z') << what;
            }
        }
    }
}

// The node-message dialogue: Up is no "All", a digit of a sequence no node.
TEST(TerminalKeys, NodeMessageDialogueTakesOnlyTypedAnswers) {
    for (const Terminal& t : kTerminals) {
        for (const auto& [key, editing] : keys_of(t)) {
            NodeBoard nb({in_use(2), in_use(3)}, 2);
            nb.term.type(key + "Q");
            nodemsg();
            const std::string out = nb.term.take();
            EXPECT_EQ(out.substr(out.size() - 2), "Q\n") << t.name << ": " << printable(key);
            EXPECT_EQ(out.find("Message"), std::string::npos) << t.name << ": " << printable(key);
            EXPECT_EQ(nb.board->read_file(nb.msgs_dir() + "N002.MSG"), "");
        }
    }
}

// ESC alone, or followed by a byte that cannot go on with a sequence, is
// ESC; bytes of a sequence come within its wait.
TEST(TerminalKeys, LoneEscapeStaysEscape) {
    struct Case {
        std::vector<std::string> typed;  // parts, with a pause of pause_ms after each
        int pause_ms;
        std::string keys;  // what getkey gives, one call each
    } cases[] = {
        {{"\x1b", "[A"}, 150, "\x1b[A"},    // ESC, then a while later [ and A typed
        {{"\x1b", "[Ax"}, 50, "x"},         // the rest of Up within the wait
        {{"\x1bx"}, 0, "\x1bx"},            // x cannot go on with a sequence
        {{"\x1b\x1b[Dq"}, 0, "\x1b\x1dq"},  // ESC, then Left
        {{"\x1b[", "Cq"}, 150, "Cq"},       // a sequence cut off gives nothing
        {{"\x1b[1;5\x18q"}, 0, "\x18q"},    // broken by a control key, which still counts
    };
    for (const Case& c : cases) {
        NodeBoard nb({in_use(2), in_use(3)}, 2);
        nb.term.take();
        for (const std::string& part : c.typed) {
            nb.term.type(part);
            if (c.pause_ms) nb.term.pause_ms(static_cast<uint64_t>(c.pause_ms));
        }
        std::string got;
        for (size_t k = 0; k < c.keys.size(); ++k) got += getkey(0);
        EXPECT_EQ(printable(got), printable(c.keys)) << printable(c.typed[0]);
    }
}

TEST(TerminalKeys, LoneEscapeAnswersTheAccountTypeQuestion) {
    FakeTerminal term;
    test::colour_caller();
    term.type("\x1b");
    char list[] = "CBS\x1b";
    EXPECT_EQ(getkeys(list, 0), 27);
}

// A burst of hot keys, as a paste or a held key gives it, is acted on
// once; the same key typed again later acts again.
TEST(HotKeys, BurstActsOnce) {
    struct Case {
        std::string burst;
        std::string answer;  // what the dialogue opened takes
    } cases[] = {
        {std::string(5000, '\x15'), ""},
        {std::string(5000, '\x10'), "Q"},
        {std::string(2000, '\x15') + std::string(2000, '\x10'), ""},
    };
    for (const Case& c : cases) {
        NodeBoard nb({in_use(2), in_use(3)}, 2);
        bputs("Choice: ");
        nb.term.take();
        nb.term.type(c.burst + c.answer + "x");
        EXPECT_EQ(getkey(0), 'x');
        const std::string once = nb.term.take();
        EXPECT_EQ(once.find("Node  2"), once.rfind("Node  2")) << printable(once.substr(0, 200));
        EXPECT_LT(once.size(), 1000u);
        nb.term.pause_ms(500);
        nb.term.type(c.burst.substr(0, 1) + c.answer + "y");
        EXPECT_EQ(getkey(0), 'y');
        EXPECT_NE(nb.term.take().find("Node  2"), std::string::npos);
    }
}

}  // namespace
