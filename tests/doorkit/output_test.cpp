// Terminal output: attribute escapes, codes, line count and pause.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "doorkit/doorvars.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/terminal.h"
#include "tests/support/fake_terminal.h"

namespace {

using test::FakeTerminal;
using test::printable;

// One attribute change: attr() is called with from in force, and sent is the exact output
// expected. The value left in curatr, after, can differ from to: in mono, 0x1E has a background
// colour, so it turns into bright black on white, 0x78.
struct AttrCase {
    uint8_t misc;  // user_misc: 3 colour ANSI, 1 mono ANSI
    uint8_t from;
    uint8_t to;
    const char* sent;
    uint8_t after;
};

// Bright and blink can only be turned off by a full reset, which also loses what should stay.
// Going from 0x8F to 0x0F therefore sends the reset and then bright again, while 0x4A to 0x1A
// needs the background alone.
TEST(Attr, SendsOnlyWhatChanges) {
    const AttrCase cases[] = {
        {3, 0x07, 0x1F, "\x1b[1m\x1b[44m", 0x1F},
        {3, 0x0F, 0x07, "\x1b[0m", 0x07},
        {3, 0x0F, 0x0E, "\x1b[33m", 0x0E},
        {1, 0x07, 0x1E, "\x1b[1m\x1b[30m\x1b[47m", 0x78},
        {3, 0x07, 0x07, "", 0x07},
        {3, 0x8F, 0x0F, "\x1b[0m\x1b[1m", 0x0F},  // blink off: reset first
        {3, 0x07, 0x84, "\x1b[5m\x1b[31m", 0x84},
        {3, 0x4A, 0x1A, "\x1b[44m", 0x1A},
    };
    for (const AttrCase& c : cases) {
        FakeTerminal term;
        user_misc = c.misc;
        curatr = c.from;
        attr(c.to);
        EXPECT_EQ(printable(term.output), printable(c.sent)) << int(c.from) << "->" << int(c.to);
        EXPECT_EQ(curatr, c.after);
    }
}

TEST(Attr, PlainTerminalAndAbortSendNothing) {
    FakeTerminal term;
    user_misc = 0;
    curatr = 7;
    bputs("^Ar^AhHi^A1^Ai^AnX"_a);
    EXPECT_EQ(term.output, "HiX");
    EXPECT_EQ(curatr, 7);
    user_misc = 3;
    // With output stopped, curatr must stay at what the terminal still shows. If it took 0x1F
    // here, a later attr(0x1F) would find nothing to change and send no escape.
    aborted = 1;
    attr(0x1F);
    EXPECT_EQ(curatr, 7);
}

// Z ends the text but z does not, and a ^A with nothing after it is dropped. A byte above 0x7F
// moves the cursor right by its value less 0x7F, so 0x82 gives 3 columns. ^AA sends the ^A byte
// itself.
TEST(Bputs, Codes) {
    struct Case {
        const char* text;
        const char* sent;
    } cases[] = {
        {"AB^AZCD"_a, "AB"},           {"AB^AzCD"_a, "ABCD"}, {"AB^A"_a, "AB"},      {"^A\x82x"_a, "\x1b[3Cx"},
        {"a^A<b^A[^A]"_a, "a\bb\r\n"}, {"^AA"_a, "\x01"},     {"x^A>"_a, "x\x1b[K"},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        user_misc = 3;
        curatr = 7;
        bputs(c.text);
        EXPECT_EQ(printable(term.output), printable(c.sent));
    }
}

TEST(Bputs, PlainTerminalCursorCodes) {
    FakeTerminal term;
    user_misc = 0;
    bputs("abc^A\x82|"_a);
    EXPECT_EQ(term.output, "abc   |");
    term.clear();
    // The carriage return matters, since the blanks are counted from the cursor's column. Stopping
    // at 79 keeps off the last column of an 80-column line, where a terminal may wrap.
    bputs("\r^A>"_a);  // column 1: 79 blanks and back
    EXPECT_EQ(term.output, "\r" + std::string(79, ' ') + std::string(79, '\b'));
}

// Neither byte of a ^A code counts, nor do bytes from 0x80 up or a tab, but 0x7F does.
TEST(Bstrlen, CountsVisibleCharacters) {
    EXPECT_EQ(bstrlen("^Ar^AhHello"_a), 5);
    EXPECT_EQ(bstrlen("\xC4\xDA\xBF"), 0);
    EXPECT_EQ(bstrlen("a\tb\x7f"), 3);
}

// The padding is (80 - 4) / 2 = 38 blanks. Text wider than the screen gets none and is not cut.
TEST(Center, PadsToTheMiddle) {
    FakeTerminal term;
    center("abcd");
    EXPECT_EQ(term.output, std::string(38, ' ') + "abcd");
    term.clear();
    center(std::string(81, 'x').c_str());
    EXPECT_EQ(term.output, std::string(81, 'x'));
}

// On 24 rows the pause comes after 23 lines, leaving the last row for the prompt. The 7 lines that
// remain are too few for a second one.
TEST(Pause, AfterTheLastLineOfTheScreen) {
    FakeTerminal term;
    user_misc = 3;
    curatr = 7;
    user_rows = 24;
    term.type("  ");
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
    bputs(text.c_str());
    const std::string& out = term.output;
    size_t prompt = out.find("[Hit a key]");
    ASSERT_NE(prompt, std::string::npos);
    EXPECT_EQ(out.find("[Hit a key]", prompt + 1), std::string::npos) << "one pause only";
    EXPECT_EQ(out.rfind("line 23\n", prompt) != std::string::npos, true);
    // The prompt is rubbed out and the attribute put back before line 24.
    std::string rubout;
    // The bracketed text has 11 characters; the twelfth rubout clears one more column after it.
    for (int i = 0; i < 12; ++i) rubout += "\b \b";
    EXPECT_NE(out.find(rubout + "\x1b[0mline 24", prompt), std::string::npos);
}

// A pause after rows - 1 lines would leave no room for text here, so no prompt may appear. No key
// is queued either.
TEST(Pause, NoneOnScreensOfZeroOrOneLine) {
    for (uint8_t rows : {uint8_t{0}, uint8_t{1}}) {
        FakeTerminal term;
        user_rows = rows;
        bputs("a\nb\nc\n");
        EXPECT_EQ(term.output.find("Hit a key"), std::string::npos);
    }
}

TEST(Cls, PausesFirstOnlyAfterMoreThanOneLine) {
    FakeTerminal term;
    user_misc = 3;
    curatr = 7;
    user_rows = 24;
    bputs("one\n");
    cls();
    EXPECT_EQ(printable(term.take()), printable("one\n\x1b[2J\x1b[H"));
    term.type("x");
    bputs("one\ntwo\n");
    cls();
    std::string out = term.take();
    EXPECT_NE(out.find("[Hit a key]"), std::string::npos);
    EXPECT_EQ(tos, 1);
    EXPECT_EQ(lncntr, 0);
    user_misc = 0;
    // The screen was just cleared and lncntr is 0, so this call does not pause and needs no key.
    cls();
    EXPECT_EQ(term.take(), "\f");
}

TEST(Cls, FormFeedPausesBeforeItClears) {
    FakeTerminal term;
    user_misc = 0;
    user_rows = 24;
    user_level = 90;
    term.type("x");
    bputs("one\ntwo\n\fthree");
    const std::string& out = term.output;
    const size_t prompt = out.find("[Hit a key]");
    ASSERT_NE(prompt, std::string::npos);
    // The third line feed is not in the text: it comes from the pause, which starts its prompt on
    // a new line.
    EXPECT_EQ(out.substr(0, prompt), "one\ntwo\n\n");
    EXPECT_EQ(out.substr(out.size() - 6), "\fthree");
    EXPECT_EQ(tos, 1);
}

// lbuf restarts after each line feed and keeps escapes as sent. latr is the attribute before the
// line's first escape, hence 7 and not bright. A backspace takes the last character out of the
// copy.
TEST(LineCopy, KeepsTheLineAndItsAttribute) {
    FakeTerminal term;
    user_misc = 3;
    curatr = 7;
    bputs("first\n^AhXY"_a);
    EXPECT_EQ(std::string(lbuf, lbuflen), "\x1b[1mXY");
    EXPECT_EQ(latr, 7);
    outchar('\b');
    EXPECT_EQ(std::string(lbuf, lbuflen), "\x1b[1mX");
}

// A line whose first bytes are an attribute escape began in the attribute
// before it; put back after a hot-key interruption, its escapes leave the
// terminal in the line's last attribute, and curatr must say so, or the next
// colour code would be taken as already in force.
TEST(LineCopy, PutBackLeavesCuratrAsTheTerminalShowsIt) {
    FakeTerminal term;
    user_misc = 3;
    curatr = 7;
    user_level = 90;  // no time limit
    bputs("^Ay^AhName: "_a);
    EXPECT_EQ(latr, 7);
    term.take();
    term.type("\x15x");  // Ctrl-U: the node list, then the line again
    EXPECT_EQ(getkey(0), 'x');
    const std::string out = term.take();
    const std::string back = "\x1b[33m\x1b[1mName: ";
    // Guards the subtraction below, which would wrap round on output shorter than the line.
    ASSERT_GE(out.size(), back.size());
    EXPECT_EQ(printable(out.substr(out.size() - back.size())), printable(back));
    EXPECT_EQ(curatr, 0x0E);
    // ^An goes back to attribute 7. Had curatr been left at latr's 7, nothing would be sent and
    // the terminal would stay bright yellow.
    bputs("^An"_a);
    EXPECT_EQ(printable(term.take()), printable("\x1b[0m"));
}

// ANSI numbers colours in another bit order than the attribute byte: 33 is colour 6 and 44 is
// background 1. So blink (0x80), blue background (0x10) and the old 0x07 make 0x97.
TEST(LineCopy, RawAttributeEscapesAreFollowed) {
    struct Case {
        uint8_t misc, from;
        const char* raw;
        uint8_t after;
    } cases[] = {
        {3, 0x07, "\x1b[1;33mX", 0x0E},         {3, 0x1F, "\x1b[0m", 0x07},     {3, 0x0E, "\x1b[m", 0x07},
        {3, 0x07, "\x1b[5m\x1b[44m", 0x97},     {3, 0x0E, "\x1b\x1b[0m", 0x07},  // an echoed ESC before an escape
        {3, 0x0E, "\x1b[2J\x1b[H\x1b[K", 0x0E},                                  // not attribute sequences
        {3, 0x0E, "\x1b[7m\x1b[?1m", 0x0E},                                      // nothing attr() would send
        {0, 0x07, "\x1b[1;33m", 0x07},                                           // a plain terminal has no colours
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        user_misc = c.misc;
        curatr = c.from;
        rputs(c.raw);
        EXPECT_EQ(curatr, c.after) << printable(c.raw);
    }
}

// A tilde with no character after it is printed as it stands. In colour, the reset that ends the
// bright key also loses the green, so green is sent again before the final reset.
TEST(Mnemonics, MarksHotKeys) {
    FakeTerminal term;
    user_misc = 0;
    mnemonics("~Quit ~");
    EXPECT_EQ(term.output, "(Q)uit ~");
    FakeTerminal ansi;
    user_misc = 3;
    curatr = 7;
    mnemonics("~Q");
    EXPECT_EQ(printable(ansi.output), printable("\x1b[32m\x1b[1m\x1b[37mQ\x1b[0m\x1b[32m\x1b[0m"));
}

// The result counts what was sent, not the 3000 characters asked for: a 1024-byte buffer less its
// closing NUL.
TEST(Bprintf, CutsAtTheBuffer) {
    FakeTerminal term;
    std::string big(3000, 'x');
    int n = bprintf("%s", big.c_str());
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(term.output.size(), 1023u);
}

}  // namespace

namespace {

// A line on standard error comes after the screen output written before
// it, on a connection where both reach the same terminal (here one pipe).
TEST(ErrorLine, ScreenOutputWrittenFirstArrivesFirst) {
    // The body runs in a child process, so the test runner keeps its own standard output and
    // error. Each write end of the pipe has to be closed before the loop, or read() would never
    // report the end and the child would hang. The few bytes written fit in the pipe, so one
    // process can write first and read later. Screen lines arrive with CR LF, the error line with
    // a bare LF.
    EXPECT_EXIT(
        {
            int p[2];
            if (pipe(p) != 0) _exit(2);
            dup2(p[1], STDOUT_FILENO);
            dup2(p[1], STDERR_FILENO);
            close(p[1]);
            user_misc = 0;
            bputs("Thank you\n");
            errprintf("Opening %s\n", "MAIL");
            bputs("after\n");
            plat::out_flush();
            close(STDOUT_FILENO);
            close(STDERR_FILENO);
            std::string got;
            char buf[256];
            for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
            _exit(got == "Thank you\r\nOpening MAIL\nafter\r\n" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
