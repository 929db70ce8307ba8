// The check on the screen: the template byte for byte, its geometry and
// colours as a terminal shows them, the amount line, the prompt area.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ckorval/checkform.h"
#include "ckorval/record.h"
#include "doorkit/doorvars.h"
#include "doorkit/output.h"
#include "tests/ckorval/check_expect.h"
#include "tests/ckorval/check_fixture.h"

namespace {

using test::expect_value;
using test::VScreen;

// Light grey is the terminal's default colour after a reset.
bool grey(int fg) { return fg == 7 || fg == -1; }

// The count is cast to an unsigned type, so a negative count would become a huge length and the
// string constructor would throw. The amount test subtracts a line's length from 48, so its
// expected lines must not be longer than 48 characters.
std::string n(int count, char c) { return std::string(static_cast<size_t>(count), c); }

TEST(CheckTemplate, RowsByteForByte) {
    // Index 0 is a filler, so that the index equals the screen row. Each row from 2 on starts with
    // its own line end, and the last one ends without any. The blank counts must keep the inside
    // 77 columns wide: row 5 has 58 blanks, a corner, 14 line characters, a corner and 3 blanks,
    // and 58 + 1 + 14 + 1 + 3 = 77.
    const std::string rows[12] = {
        "",
        "^An^Ah^A6\xDA"_a + n(77, '\xC4') + "^An^Ak^A6\xBF^A0"_a,
        "\r\n^An^Ah^A6\xB3"_a + n(77, ' ') + "^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3"_a + n(77, ' ') + "^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3"_a + n(77, ' ') + "^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3"_a + n(58, ' ') + "^An^Ah^Ab^A6\xDA"_a + n(14, '\xC4') + "\xBF   ^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3Pay to"_a + n(51, ' ') + "^An^Ak^A6$^An^Ah^Ab^A6\xB3"_a + n(14, ' ') +
            "\xB3   ^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3the order of:"_a + n(45, ' ') + "^An^Ah^Ab^A6\xC0"_a + n(14, '\xC4') +
            "\xD9   ^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3 ^An^Ah^Ak^A6"_a + n(48, '_') + "Dollars" + n(21, ' ') + "^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3"_a + n(77, ' ') + "^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xB3^An^Ah^Ak^A6\xDE|"_a + n(9, ' ') + "\xDE|" + n(21, ' ') + "\xBA\xFE" + n(41, ' ') +
            "^An^Ak^A6\xB3^A0"_a,
        "\r\n^An^Ah^A6\xC0^An^Ak^A6"_a + n(77, '\xC4') + "\xD9^An"_a,
    };
    for (int r = 1; r <= 11; ++r) EXPECT_EQ(test::printable(check_template_line(r)), test::printable(rows[r])) << r;
    // Rows 0 and 12 lie just outside the form and must give an empty string. A null pointer would
    // fail here too, because EXPECT_STREQ tells null and "" apart.
    EXPECT_STREQ(check_template_line(0), "");
    EXPECT_STREQ(check_template_line(12), "");
}

TEST(CheckTemplate, GeometryAndColours) {
    test::CheckCaller c('C');
    cls();
    draw_check();
    VScreen s(c.term.output);
    for (int r = 1; r <= 11; ++r) {
        EXPECT_EQ(s.row(r).size(), 79u) << r;
        for (int col = 1; col <= 79; ++col) EXPECT_EQ(s.cell(r, col).bg, 6) << r << "," << col;
        // Left edge bright white, right edge black.
        EXPECT_TRUE(grey(s.cell(r, 1).fg)) << r;
        EXPECT_TRUE(s.cell(r, 1).bold) << r;
        EXPECT_EQ(s.cell(r, 79).fg, 0) << r;
        EXPECT_FALSE(s.cell(r, 79).bold) << r;
    }
    EXPECT_EQ(s.cell(1, 1).ch, 0xDAu);
    EXPECT_EQ(s.cell(1, 79).ch, 0xBFu);
    EXPECT_EQ(s.cell(11, 1).ch, 0xC0u);
    EXPECT_EQ(s.cell(11, 79).ch, 0xD9u);
    EXPECT_EQ(s.cell(11, 40).fg, 0);      // bottom edge black
    EXPECT_TRUE(grey(s.cell(1, 40).fg));  // top edge bright white
    EXPECT_TRUE(s.cell(1, 40).bold);
    // The amount box in bright blue, the "$" just left of it in black.
    const std::pair<int, int> corners[] = {{5, 60}, {5, 75}, {7, 60}, {7, 75}};
    const uint32_t corner_ch[] = {0xDA, 0xBF, 0xC0, 0xD9};
    for (int k = 0; k < 4; ++k) {
        auto [r, col] = corners[k];
        EXPECT_EQ(s.cell(r, col).ch, corner_ch[k]) << r << "," << col;
        EXPECT_EQ(s.cell(r, col).fg, 4);
        EXPECT_TRUE(s.cell(r, col).bold);
    }
    EXPECT_EQ(s.text(6, 61, 14), n(14, ' '));
    EXPECT_EQ(s.cell(6, 59).ch, static_cast<uint32_t>('$'));
    EXPECT_EQ(s.cell(6, 59).fg, 0);
    EXPECT_EQ(s.text(6, 2, 6), "Pay to");
    EXPECT_EQ(s.text(7, 2, 13), "the order of:");
    EXPECT_TRUE(s.cell(6, 2).bold);
    EXPECT_TRUE(grey(s.cell(6, 2).fg));
    // The underline from (8,3) to (8,50), "Dollars" from (8,51), dark grey.
    EXPECT_EQ(s.text(8, 3, 48), n(48, '_'));
    EXPECT_EQ(s.text(8, 51, 7), "Dollars");
    EXPECT_EQ(s.cell(8, 3).fg, 0);
    EXPECT_TRUE(s.cell(8, 3).bold);
    // The magnetic-ink symbols, nine free columns between the transit ones.
    EXPECT_EQ(s.text(10, 2, 2), "\xDE|");
    EXPECT_EQ(s.text(10, 4, 9), n(9, ' '));
    EXPECT_EQ(s.text(10, 13, 2), "\xDE|");
    EXPECT_EQ(s.text(10, 36, 2), "\xBA\xFE");
    EXPECT_EQ(s.cell(10, 36).fg, 0);
    EXPECT_TRUE(s.cell(10, 36).bold);
}

TEST(CheckForm, AmountLine) {
    struct Case {
        const char* amount;
        const char* line;
    };
    const Case cases[] = {
        {"125.50", "125 Dollars and 50/100s"},
        {"5.00", "5 Dollars and 00/100s"},
        {"1234.56", "1234 Dollars and 56/100s"},
        {".50", " Dollars and 50/100s"},
    };
    test::CheckCaller c('C');
    cls();
    draw_check();
    for (const Case& k : cases) {
        set_field(cur().ck_amnt, k.amount);
        fill_check();
        VScreen s(c.term.output);
        const std::string line = k.line;
        // A shorter line written after a longer one leaves the underline.
        EXPECT_EQ(s.text(8, 3, 48), line + n(48 - static_cast<int>(line.size()), '_')) << k.amount;
        expect_value(s, 8, 3, line);
    }
}

TEST(CheckForm, ClearBottomWithAndWithoutPanel) {
    for (int flag : {0, 1}) {
        test::CheckCaller c('C');
        cls();
        draw_check();
        for (int r = 12; r <= 23; ++r) {
            gotoxy_raw(r, 0);
            // This text has 78 characters, so on an 80-column screen it stays on its row and does
            // not run into the next one.
            bputs("leftover text leftover text leftover text leftover text leftover text leftover");
        }
        lncntr = 20;
        clear_bottom(static_cast<int16_t>(flag));
        VScreen s(c.term.output);
        // The cursor has to return to the top of the prompt area even when the panel was drawn
        // further down, because the next prompt starts there.
        EXPECT_EQ(s.cursor_row(), 12);
        EXPECT_EQ(s.cursor_col(), 1);
        for (int r = 12; r <= 22; ++r) {
            // With the panel asked for, rows 18 to 21 hold its text and cannot be expected empty.
            // Row 22 must be blank in both runs.
            if (flag && r >= 18 && r <= 21) continue;
            EXPECT_EQ(s.row(r), "") << flag << " row " << r;
        }
        EXPECT_NE(s.row(23), "");  // below the prompt area
        EXPECT_EQ(s.row(18).find("Help") != std::string::npos, flag == 1) << s.screen();
        EXPECT_EQ(s.row(11).size(), 79u);  // the check is left alone
    }
}

TEST(CheckForm, MissingPanelFileIsReported) {
    test::CheckCaller c('C');
    // Removing a file that does not exist is no error for this function, so the test holds whether
    // or not the board came with the panel file. The message names the file in capitals although
    // it is lower case on disk.
    std::filesystem::remove(c.board.door + "/ktrinfo.msg");
    display_ktr();
    VScreen s(c.term.output);
    EXPECT_EQ(s.row(18), "File not Found: KTRINFO.MSG");
}

}  // namespace

// Every display file sets its own colour, background included, before its
// first text: shown over the check or a question's coloured bar, it never
// takes on the colours left behind there.
TEST(DisplayFiles, EachSetsItsOwnColourBeforeItsText) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(CKORVAL_SOURCE_DIR) + "/display")) {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string text = ss.str();
        bool normal = false, shown = false;
        for (size_t i = 0; i < text.size() && !shown; ++i) {
            if (text[i] == '\x01' && i + 1 < text.size()) {
                normal = normal || text[i + 1] == 'n' || text[i + 1] == 'N';
                ++i;
            } else if (text[i] != '\r' && text[i] != '\n') {
                shown = true;
            }
        }
        EXPECT_TRUE(normal) << e.path().filename() << " shows text before it sets its colour";
        // A refusal takes the three rows of the prompt it answers, which
        // the next prompt writes over; a fourth row would stay behind.
        if (e.path().filename().string().rfind("err", 0) == 0) {
            EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 3) << e.path().filename() << " is over three rows";
        }
        ++files;
    }
    EXPECT_GT(files, 30);
}
