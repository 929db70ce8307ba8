// Expectations about values on the check, for any screen that gives
// row(r) and cell(r, c) (1-based): the in-process rendering and the
// pseudo-terminal session alike.
#pragma once
#include <gtest/gtest.h>

#include <string>

namespace test {

// Light grey is the terminal's default colour after a reset.
inline bool grey(int fg) { return fg == 7 || fg == -1; }

template <typename Screen>
std::string text_at(const Screen& s, int row, int col, size_t n) {
    std::string r = s.row(row);
    r.resize(80, ' ');
    return r.substr(static_cast<size_t>(col - 1), n);
}

// A value on the check: its text at its place, black on cyan (not the
// dark grey that black with high intensity gives).
template <typename Screen>
void expect_value(const Screen& s, int row, int col, const std::string& text) {
    EXPECT_EQ(text_at(s, row, col, text.size()), text) << "at " << row << "," << col << "\n" << s.screen();
    for (int k = 0; k < static_cast<int>(text.size()); ++k) {
        if (text[k] == ' ') continue;
        EXPECT_EQ(s.cell(row, col + k).fg, 0) << row << "," << col + k;
        EXPECT_FALSE(s.cell(row, col + k).bold) << row << "," << col + k;
        EXPECT_EQ(s.cell(row, col + k).bg, 6) << row << "," << col + k;
    }
}

// A label on the check ("Phone:", " or", " by", "CK# "): bright white on cyan.
template <typename Screen>
void expect_label(const Screen& s, int row, int col, const std::string& text) {
    EXPECT_EQ(text_at(s, row, col, text.size()), text) << "at " << row << "," << col << "\n" << s.screen();
    for (int k = 0; k < static_cast<int>(text.size()); ++k) {
        if (text[k] == ' ') continue;
        EXPECT_TRUE(grey(s.cell(row, col + k).fg) && s.cell(row, col + k).bold) << row << "," << col + k;
        EXPECT_EQ(s.cell(row, col + k).bg, 6) << row << "," << col + k;
    }
}

// Nothing inside the check on row from col to `to`.
template <typename Screen>
void expect_blank_from(const Screen& s, int row, int col, int to = 78) {
    const size_t n = static_cast<size_t>(to - col + 1);
    EXPECT_EQ(text_at(s, row, col, n), std::string(n, ' ')) << "row " << row << " from " << col << "\n" << s.screen();
}

}  // namespace test
