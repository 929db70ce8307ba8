// The line editor on a real terminal: the door's node-message field (cursor
// keys, insert mode and its marker, Ctrl-Y), and word wrap across lines in
// a bare door that only takes lines. Rendered by libvterm.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/input.h"
#include "doorkit/nodes.h"
#include "tests/support/e2e_board.h"

namespace {

using test::E2EBoard;
using test::PtySession;

const std::string kLeft = "\x1b[D";
const std::string kRight = "\x1b[C";
const char kInsert = 0x1F;  // Ctrl-_
const char kCtrlY = 0x19;
// The marker is the byte 0xB0 (a shaded block in code page 437); libvterm,
// taking bytes as 7-bit characters, shows it as its low seven bits.
const uint32_t kMarker = 0xB0 & 0x7F;

std::string times(const std::string& s, int n) {
    std::string r;
    for (int k = 0; k < n; ++k) r += s;
    return r;
}

TEST(EditorE2E, CursorKeysInsertModeAndCtrlYInTheMessageField) {
    E2EBoard board;
    board.both_nodes_in_use();
    auto s = board.start({}, 1);
    ASSERT_TRUE(s->wait_text("(y/N) ?")) << s->screen();
    s->settle();
    s->type("\x10");
    ASSERT_TRUE(s->wait_text("Quit [2]:")) << s->screen();
    s->type("\r");
    ASSERT_TRUE(s->wait_text("Message:")) << s->screen();
    s->settle();
    const int row = s->find_row("Message:");
    const int field = 10;  // the column after "Message: "
    ASSERT_EQ(s->cursor_col(), field) << s->screen();
    // The field is a bar of 70 places, bright white on blue.
    EXPECT_EQ(s->cell(row, field).bg, 4);
    EXPECT_EQ(s->cell(row, field + 69).bg, 4);

    s->type("Hello world");
    s->type(times(kLeft, 5));
    ASSERT_TRUE(s->wait_for([&] { return s->cursor_col() == field + 6; })) << s->cursor_col();
    s->type(kRight + kRight);
    ASSERT_TRUE(s->wait_for([&] { return s->cursor_col() == field + 8; })) << s->cursor_col();
    s->type(kLeft + kLeft);
    ASSERT_TRUE(s->wait_for([&] { return s->cursor_col() == field + 6; })) << s->cursor_col();

    // Insert mode shows its marker at the right edge, blinking and bright,
    // and leaves the cursor where it was.
    s->type(std::string(1, kInsert));
    ASSERT_TRUE(s->wait_for([&] { return s->cell(row, 80).ch == kMarker; })) << s->screen();
    EXPECT_NE(s->raw().find("\xB0"), std::string::npos);
    EXPECT_TRUE(s->cell(row, 80).blink);
    EXPECT_TRUE(s->cell(row, 80).bold);
    s->settle(100);
    EXPECT_EQ(s->cursor_row(), row);
    EXPECT_EQ(s->cursor_col(), field + 6);

    s->type("big ");
    ASSERT_TRUE(s->wait_for([&] { return s->row(row).find("Message: Hello big world") == 0; })) << s->screen();
    EXPECT_EQ(s->cursor_col(), field + 10);
    EXPECT_EQ(s->cell(row, field + 6).bg, 4);  // typed in the bar's colours

    // Insert off: the field is redrawn and the marker goes.
    s->type(std::string(1, kInsert));
    ASSERT_TRUE(s->wait_for([&] { return s->cell(row, 80).ch != kMarker; })) << s->screen();
    s->settle(100);
    EXPECT_EQ(s->cursor_col(), field + 10);
    s->type("W");  // overwrites again
    ASSERT_TRUE(s->wait_for([&] { return s->row(row).find("Message: Hello big World") == 0; })) << s->screen();

    // Ctrl-Y cuts the line at the cursor, on the screen and in the text.
    s->type(kRight + kRight + std::string(1, kCtrlY));
    ASSERT_TRUE(s->wait_for([&] { return s->row(row) == "Message: Hello big Wor"; })) << s->screen();
    EXPECT_EQ(s->cursor_col(), field + 13);

    s->type("\r");
    ASSERT_TRUE(s->wait_for([&] {
        return board.read("data/MSGS/N002.MSG").find("Hello big Wor") != std::string::npos;
    })) << s->screen();
    EXPECT_EQ(board.read("data/MSGS/N002.MSG").find("Hello big World"), std::string::npos);
    EXPECT_TRUE(s->running());
}

// On the check, insert mode on and off, an automatic end of insert mode
// at the field's last place, a redraw and Ctrl-Y change nothing outside
// the field: the check's right edge and what stands behind the field stay.
TEST(EditorE2E, EditingAFieldLeavesTheCheckAroundIt) {
    E2EBoard board;
    auto s = board.start();
    for (const char* prompt : {"Do you authorize", "Do you have a check"}) {
        ASSERT_TRUE(s->wait_text(prompt)) << s->screen();
        s->settle(60);
        s->type("Y");
    }
    ASSERT_TRUE(s->wait_text("Which account type")) << s->screen();
    s->settle(60);
    s->type("C");
    ASSERT_TRUE(s->wait_text("Type your first name")) << s->screen();
    s->settle(200);
    auto around = [&] {
        std::string r = s->row(2);
        r.resize(80, ' ');
        return r.substr(42, 37);  // columns 43 to 79: behind the 40 places at column 2, to the edge
    };
    const std::string before = around();
    ASSERT_NE(before.back(), ' ') << "the check's right edge";
    const std::string home = "\x02";
    struct Step {
        const char* what;
        std::string keys;
        bool marker;
    } steps[] = {
        {"insert on", "x" + home + std::string(1, kInsert), true},
        {"insert off", std::string(1, kInsert), false},
        {"on again, typing", std::string(1, kInsert) + "ab", true},
        {"redraw", "\x12", true},
        {"off again", std::string(1, kInsert), false},
        {"Ctrl-Y", std::string(1, kCtrlY), false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s->type(step.keys);
        s->settle(200);
        EXPECT_EQ(s->cell(2, 80).ch == kMarker, step.marker) << s->screen();
        EXPECT_EQ(around(), before) << s->screen();
    }
    s->hangup();
    s->wait_exit();
}

TEST(EditorE2E, WordWrapCarriesTheLastWordToTheNextLine) {
    E2EBoard board;
    PtySession s({test::bin_path("line_editor"), "20", std::to_string(MODE_WRAP)}, board.door());
    s.settle();
    s.type("The quick brown foxes jump over");
    ASSERT_TRUE(s.wait_for([&] { return s.row(2) == "foxes jump over"; })) << s.screen();
    // The word left the first line: it is erased there, not just covered.
    EXPECT_EQ(s.row(1), "The quick brown");
    EXPECT_EQ(s.cursor_row(), 2);
    EXPECT_EQ(s.cursor_col(), 16);
    s.type("\rquit\r");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.row(3), "quit");
}

}  // namespace
