// Reading KORVAL.CFG.
#include <gtest/gtest.h>

#include <string>

#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

namespace {

using test::FakeTerminal;

struct Settings {
    std::string mer_id;
    int is_prod;
    std::string sub_id, wa_id, pay_to, ck_guar, ck_verify;
    int maint_user;
    std::string message_base, is_it_mail, time_zone, is_canadian;
    bool operator==(const Settings&) const = default;
};

Settings current() {
    return {mer_id, is_prod, sub_id, wa_id, pay_to, ck_guar, ck_verify, maint_user,
            message_base, is_it_mail, time_zone, is_canadian};
}

std::ostream& operator<<(std::ostream& os, const Settings& s) {
    return os << "[" << s.mer_id << "|" << s.is_prod << "|" << s.sub_id << "|" << s.wa_id << "|" << s.pay_to
              << "|" << s.ck_guar << "|" << s.ck_verify << "|" << s.maint_user << "|" << s.message_base << "|"
              << s.is_it_mail << "|" << s.time_zone << "|" << s.is_canadian << "]";
}

Settings read_file(const std::string& bytes) {
    test::TempBoard board;
    FakeTerminal term;
    board.write_file("KORVAL.CFG", bytes);
    read_configure();
    EXPECT_EQ(term.output, "") << "a readable file shows nothing";
    return current();
}

TEST(ReadConfigure, ReadRules) {
    const std::string base80(80, 'B');
    struct Case {
        const char* what;
        std::string file;
        Settings want;
    } cases[] = {
        {"a plain file",
         "12345\r\n1\r\nSUB01\r\nWA0001\r\nKorval Sales\r\nT\r\nF\r\n1\r\nC:\\BBS\\DATA\\MAIL\r\nY\r\nEST\r\nY\r\n",
         {"12345", 1, "SUB01", "WA0001", "Korval Sales", "T", "F", 1, "C:\\BBS\\DATA\\MAIL", "Y", "EST", "Y"}},
        {"cut to the widths; blanks and tabs trimmed",
         "123456789\r\n0 paperless\r\n\r\n\r\nPay Me   \r\nTRUE\r\nFALSE\r\n12abc\r\n" + base80 +
             "\r\nyes\r\nPST8PDT\r\ny\tcomment\r\n",
         {"12345", 0, "", "", "Pay Me", "T", "F", 12, base80, "y", "PST", "y"}},
        {"LF line ends, non-numbers give 0",
         "ABCDE\nx\nS\nW\nP\nT\nT\nnone\nD:/MSGS/MAIL\nN\nCST\nN\n",
         {"ABCDE", 0, "S", "W", "P", "T", "T", 0, "D:/MSGS/MAIL", "N", "CST", "N"}},
        {"a long line is cut, the next line stays the next setting",
         "M1\r\n1\r\n\r\n\r\n" + std::string(200, 'P') + "\r\nT\r\nT\r\n3\r\nBASE\r\nN\r\nEST\r\nY\r\n",
         {"M1", 1, "", "", std::string(40, 'P'), "T", "T", 3, "BASE", "N", "EST", "Y"}},
        {"fewer than twelve lines leave the rest empty or 0",
         "M2\r\n1\r\nS\r\n",
         {"M2", 1, "S", "", "", "", "", 0, "", "", "", ""}},
        {"an empty file", "", {"", 0, "", "", "", "", "", 0, "", "", "", ""}},
        {"out-of-range numbers give 0, no final line end",
         "M3\r\n99999999999\r\n\r\n\r\n\r\n\r\n\r\n-40000\r\nB\r\nY\r\nEST\r\nY",
         {"M3", 0, "", "", "", "", "", 0, "B", "Y", "EST", "Y"}},
        {"control bytes and a NUL",
         std::string("M4\x01\r\n2\r\n\r\n\r\nName\0hidden\r\nT\r\nT\r\n5\r\nB\r\nY\r\nEST\r\nY\r\n", 50),
         {"M4", 2, "", "", "Name", "T", "T", 5, "B", "Y", "EST", "Y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_file(c.file), c.want) << c.what;
}

TEST(ReadConfigure, OldValuesDoNotSurviveAShortFile) {
    test::TempBoard board;
    FakeTerminal term;
    std::snprintf(pay_to, sizeof pay_to, "%s", "left over");
    maint_user = 9;
    board.write_file("KORVAL.CFG", "M\r\n");
    read_configure();
    EXPECT_STREQ(pay_to, "");
    EXPECT_EQ(maint_user, 0);
}

TEST(ReadConfigure, MissingFileNotCreatedEndsWithZero) {
    // The dialogue returns without writing, so the second open fails too.
    test::TempBoard board;
    FakeTerminal term;
    term.type(" ");
    int code = test::run_to_exit([] { read_configure(); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(term.output.find("Error opening KORVAL.CFG\r\n"), std::string::npos);
    EXPECT_NE(term.output.find("this File Will be Created NOW"), std::string::npos);
}

TEST(ReadTextLine, CutsLongLinesAndSkipsTheirRest) {
    FILE* fp = ::tmpfile();
    ASSERT_NE(fp, nullptr);
    std::fputs("abcdefghij\nxy\r\n\nlast", fp);
    std::rewind(fp);
    char buf[5];
    std::vector<std::string> lines;
    while (read_text_line(fp, buf, sizeof buf)) lines.push_back(buf);
    EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "xy\r", "", "last"}));
    std::fclose(fp);
}

}  // namespace
