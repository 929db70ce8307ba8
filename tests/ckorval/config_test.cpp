// Reading KORVAL.CFG.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "ckorval/config.h"
#include "ckorval/configure.h"
#include "ckorval/doorstate.h"
#include "platform/sysio.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

using test::FakeTerminal;

// A copy of the twelve settings in the order of the file's lines. The defaulted comparison covers
// every member, so a single wrong setting fails a whole case.
struct Settings {
    std::string mer_id;
    int is_prod;
    std::string sub_id, wa_id, pay_to, ck_guar, ck_verify;
    int maint_user;
    std::string message_base, is_it_mail, time_zone, is_canadian;
    bool operator==(const Settings&) const = default;
};

// The values are matched to the members by position only. Two neighbouring strings swapped here
// would still compile, so this list, the struct and the case tables must keep one order.
Settings current() {
    return {mer_id,    is_prod,    sub_id,       wa_id,      pay_to,    ck_guar,
            ck_verify, maint_user, message_base, is_it_mail, time_zone, is_canadian};
}

// GoogleTest prints a failed comparison through this operator. The bars make empty settings and
// stray blanks visible.
std::ostream& operator<<(std::ostream& os, const Settings& s) {
    return os << "[" << s.mer_id << "|" << s.is_prod << "|" << s.sub_id << "|" << s.wa_id << "|" << s.pay_to << "|"
              << s.ck_guar << "|" << s.ck_verify << "|" << s.maint_user << "|" << s.message_base << "|" << s.is_it_mail
              << "|" << s.time_zone << "|" << s.is_canadian << "]";
}

// The result owns its strings, so it stays valid after the board and terminal of this call are
// gone. The output must be empty because a missing or unreadable file would show text and wait for
// keys.
Settings read_file(const std::string& bytes) {
    test::TempBoard board;
    FakeTerminal term;
    board.write_file("KORVAL.CFG", bytes);
    read_configure();
    EXPECT_EQ(term.output, "") << "a readable file shows nothing";
    return current();
}

// An array rather than a pointer, so that sizeof counts the NUL in the middle. The case below
// passes the size less one, which drops only the closing NUL; a string built from the pointer
// alone would stop after "Name".
const char kWithNul[] = "M4\x01\r\n2\r\n\r\n\r\nName\0hidden\r\nT\r\nT\r\n5\r\nB\r\nY\r\nEST\r\nY\r\n";

TEST(ReadConfigure, ReadRules) {
    // Eighty characters is a path that must come back whole, which pins the width of the message
    // base setting from below.
    const std::string base80(80, 'B');
    struct Case {
        const char* what;
        std::string file;
        // The expected values show the rules at work: "TRUE" is cut to "T", "PST8PDT" to "PST",
        // and "12abc" gives 12 because digits count up to the first other character. 99999999999
        // and -40000 do not fit a signed 16-bit number and give 0 rather than a wrapped value. The
        // 200 letters are cut to 40, and the rest of that line must not be taken for the guarantee
        // option.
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
         std::string(kWithNul, sizeof kWithNul - 1),
         {"M4", 2, "", "", "Name", "T", "T", 5, "B", "Y", "EST", "Y"}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_file(c.file), c.want) << c.what;
}

TEST(ReadConfigure, OldValuesDoNotSurviveAShortFile) {
    test::TempBoard board;
    FakeTerminal term;
    // The settings are globals, so a value from an earlier read would stay unless reading clears
    // it. Both a text and a number are set, since the file below stops after its first line.
    std::snprintf(pay_to, sizeof pay_to, "%s", "left over");
    maint_user = 9;
    board.write_file("KORVAL.CFG", "M\r\n");
    read_configure();
    EXPECT_STREQ(pay_to, "");
    EXPECT_EQ(maint_user, 0);
}

// Reading goes on until the function reports the end of the file, so an empty line must count as a
// line and not as the end.
TEST(ReadTextLine, CutsLongLinesAndSkipsTheirRest) {
    FILE* fp = ::tmpfile();
    ASSERT_NE(fp, nullptr);
    std::fputs("abcdefghij\nxy\r\n\nlast", fp);
    std::rewind(fp);
    // Room for four characters and the closing NUL, so "abcdefghij" comes back as "abcd" and
    // "efghij" must be skipped, not returned as a line of its own.
    char buf[5];
    std::vector<std::string> lines;
    while (read_text_line(fp, buf, sizeof buf)) lines.push_back(buf);
    // The carriage return stays in "xy\r", so taking it off is left to whoever calls
    // read_text_line. The last line counts although it has no line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "xy\r", "", "last"}));
    std::fclose(fp);
}

namespace dialogue {

using test::FakeTerminal;

// Keys answering every screen of the dialogue on a first installation.
const std::string kFirstInstall =
    "12345\r"
    "N"
    "\r"  // merchant ID, not a production account, correct
    "SUB01\r"
    "WA0001\r"
    "\r"  // sub ID, WA ID, correct
    "Korval Sales\r"
    "\r"  // pay-to name, correct
    "Y\r"
    "N\r"
    "\r"                     // guarantee yes, verify no, correct
    "1\r"                    // maintenance user
    "c:\\bbs\\data\\mail\r"  // message base (stored in capitals)
    "N"                      // no base there: none created
    "\r"                     // it is the e-mail base
    "est\r"                  // time zone
    "\r";                    // Canadian

// What the keys above must produce. The second line is 1 because the production question was
// answered No; Yes gives 0. The guarantee and verify answers Y and N are stored as T and F.
const char kFirstInstallFile[] =
    "12345\r\n1\r\nSUB01\r\nWA0001\r\nKorval Sales\r\nT\r\nF\r\n1\r\nC:\\BBS\\DATA\\MAIL\r\nY\r\nEST\r\nY\r\n";

// The kit is set up in the constructor's body, when both the board and the terminal already exist.
struct Dialogue {
    test::TempBoard board;
    FakeTerminal term;
    Dialogue() { board.init_kit(); }
};

TEST(WriteConfigure, FirstInstallationWritesEveryLine) {
    Dialogue d;
    d.term.type(kFirstInstall);
    // -1 says that the dialogue returned by itself instead of ending the program.
    EXPECT_EQ(test::run_to_exit([] { write_configure(); }), -1);
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"), kFirstInstallFile);
    struct stat st;
    ASSERT_EQ(::stat("KORVAL.CFG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new file is the owner's only";
    // The maintenance user's name follows the number on its line.
    const size_t number = d.term.output.find("Maintenance USER Number: #");
    // The first line end after the number has to be the one that closes the name: " The Sysop" is
    // ten characters long, hence the 10. If the name were absent, npos plus 10 would wrap round to
    // 9, which the left side cannot equal, so the test still fails.
    EXPECT_EQ(d.term.output.find("\r\n", number), d.term.output.find(" The Sysop\r\n", number) + 10);
}

// The dialogue's answers after the merchant ID that keep every current
// value: Enter at each question, No where a question asks yes or no.
constexpr const char* kEveryOtherAnswerKept = "N\r\r\r\r\r\r\r\r\r\r\rN\r\r\r";

TEST(WriteConfigure, EnterKeepsEveryCurrentValue) {
    Dialogue d;
    d.board.write_file("KORVAL.CFG", kFirstInstallFile);
    // Permissions other than the 0600 of a new file, so that the check at the end can tell kept
    // from newly set.
    ASSERT_EQ(::chmod("KORVAL.CFG", 0640), 0);
    // The dialogue offers the settings in memory, so they must be loaded first for Enter to have
    // something to keep.
    read_configure();
    d.term.type(std::string("\r") + kEveryOtherAnswerKept);
    EXPECT_EQ(test::run_to_exit([] { write_configure(); }), -1);
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"), kFirstInstallFile);
    struct stat st;
    ASSERT_EQ(::stat("KORVAL.CFG", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a rewritten file keeps its permissions";
}

TEST(WriteConfigure, CtrlCInAFieldKeepsTheValueAndTheNextTexts) {
    Dialogue d;
    d.board.write_file("KORVAL.CFG", kFirstInstallFile);
    read_configure();
    // Ctrl-C in the merchant ID: the value stays, and the question after it
    // is still shown before its answer is read.
    d.term.type(std::string("\x03") + kEveryOtherAnswerKept);
    // No Enter follows the Ctrl-C, which ends the field by itself. If it did not, the N meant for
    // the production question would land in the merchant ID and every later answer would be one
    // question off.
    EXPECT_EQ(test::run_to_exit([] { write_configure(); }), -1);
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"), kFirstInstallFile);
    EXPECT_NE(d.term.output.find("Is this a production account"), std::string::npos);
}

TEST(WriteConfigure, NoAtTheConfirmationAsksTheScreenAgainBelow) {
    Dialogue d;
    d.term.type(
        "111\r"
        "N"
        "N"  // first pass, then "not correct"
        "\r"
        "Y"
        "\r"  // the value just entered is offered again; production account
        "\r\r\r"
        "\r\r"
        "Y\rN\r\r"
        "2\r"
        "/srv/bbs/data/mail\r"
        "N"
        "\r"
        "\r"
        "Y"
        "\r");
    EXPECT_EQ(test::run_to_exit([] { write_configure(); }), -1) << test::printable(d.term.output);
    EXPECT_STREQ(mer_id, "111");
    // The first pass answered No, which would leave 1 here; the 0 proves that the second pass
    // replaced it.
    EXPECT_EQ(is_prod, 0);
    const std::string& out = d.term.output;
    const std::string text = "This Line contains the Merchant ID Assigned to you by Tresmont.";
    size_t first = out.find(text);
    size_t second = out.find(text, first + 1);
    ASSERT_NE(second, std::string::npos);
    // npos is the largest value of its type, so this holds both when the screen is never cleared
    // again and when it is cleared only after the second pass began.
    EXPECT_GT(out.find("\x1b[2J", first), second) << "no clear between the two passes";
    EXPECT_LT(out.find("Is This Correct", first), second);
}

TEST(WriteConfigure, InputRules) {
    Dialogue d;
    // Each field gets input that breaks or strains its rule. For the user number, "12a3456" loses
    // the letter and stops at four digits, which gives 1234; no such user is on the board, so the
    // number is asked again and 1 is taken.
    d.term.type(
        "1234567\r"
        "N"
        "\r"  // cut at 5 characters
        "\r"
        "\r"
        "\r"  // no sub ID, no WA ID
        "  Pay Me  \r"
        "\r"  // leading blanks stay, trailing go
        "X\r"
        "Y\r"
        "\r"
        "N\r"
        "\r"  // neither Y nor N: the options asked again
        "12a3456\r"
        "1\r"  // letters ignored, at most 4 digits; no user 1234
        "d:\\msgs\\sales  \r"
        "N"
        "N"       // capitals, kept as typed; no base made
        "pst8\r"  // 3 characters
        "y");
    EXPECT_EQ(test::run_to_exit([] { write_configure(); }), -1);
    // Trailing blanks are treated in two ways: they are gone from the pay-to name but still stand
    // after the message base path.
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"),
              "12345\r\n1\r\n\r\n\r\n  Pay Me\r\nT\r\nF\r\n1\r\nD:\\MSGS\\SALES  \r\nN\r\nPST\r\nY\r\n");
    EXPECT_NE(d.term.output.find("The check guarantee option \"\" is not T or F."), std::string::npos);
    EXPECT_NE(d.term.output.find("The maintenance user 1234 is not in "), std::string::npos);
}

TEST(WriteConfigure, NotCanadianEndsWithoutWriting) {
    Dialogue d;
    d.board.write_file("KORVAL.CFG", "old\r\n");
    std::string keys = kFirstInstall;
    // The last key is the Enter that accepts the Canadian question; No in its place ends the
    // program with code 0. All the other answers have been given by then, so the old file survives
    // only if nothing is written before this question.
    keys.back() = 'N';
    d.term.type(keys);
    EXPECT_EQ(test::run_to_exit([] { write_configure(); }), 0);
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"), "old\r\n");
    EXPECT_NE(d.term.output.find("You are using the wrong program \"CKORVAL\" is for Canadian SYSOPS ONLY"),
              std::string::npos);
    EXPECT_NE(d.term.output.find("Type 'KORVAL/C' to configure the USA version"), std::string::npos);
}

TEST(WriteConfigure, MissingFileRunsTheDialogueThenReads) {
    Dialogue d;
    d.term.type(" ");  // the pause after the missing-file lines
    d.term.type(kFirstInstall);
    // Called without run_to_exit because it has to return: it runs the dialogue itself and leaves
    // the new settings in memory for the checks below.
    read_configure();
    EXPECT_STREQ(message_base, "C:\\BBS\\DATA\\MAIL");
    EXPECT_STREQ(ck_guar, "T");
    EXPECT_EQ(maint_user, 1);
}

TEST(WriteConfigure, FailedWriteKeepsTheOldFile) {
    Dialogue d;
    d.board.write_file("KORVAL.CFG", "old\r\n");
    // With rename failing, the old content can survive only if the new text goes to another file
    // first and takes the name at the end.
    plat::sys().rename = [](const char*, const char*) { return -1; };
    d.term.type(" ");
    EXPECT_EQ(test::run_to_exit([] { save_configure(); }), 0);
    // The replaced call is shared by the whole program and would make later saves fail too, so it
    // is put back before the checks.
    plat::reset_sys();
    EXPECT_EQ(d.board.read_file("KORVAL.CFG"), "old\r\n");
    EXPECT_NE(d.term.output.find(" opening KORVAL.CFG For Write\r\n"), std::string::npos);
}

// Settings written and read back are the same settings.
TEST(WriteConfigure, RoundTrip) {
    // The values sit at the edges: five characters for the merchant ID, 40 for the name, 80 for
    // the path and 32767, the largest signed 16-bit number. Blanks in front and in the middle must
    // survive. None of the texts ends in a blank, because reading trims those and the comparison
    // would fail.
    const Settings cases[] = {
        {"12345", 1, "SUB01", "WA0001", "Korval Sales", "T", "F", 1, "C:\\BBS\\DATA\\MAIL", "Y", "EST", "Y"},
        {"A", 0, "", "", "", "", "", 0, "", "N", "P", "y"},
        {"ZZZZZ", 1, "", "", std::string(40, 'p'), "F", "T", 9999, std::string(80, 'B'), "N", "NST", "Y"},
        {"1 2 3", 0, "S", "W", "  Leading", "T", "T", 32767, "/tmp/some base", "Y", "ADT", "N"},
    };
    for (const Settings& want : cases) {
        Dialogue d;
        std::snprintf(mer_id, sizeof mer_id, "%s", want.mer_id.c_str());
        is_prod = static_cast<int16_t>(want.is_prod);
        std::snprintf(sub_id, sizeof sub_id, "%s", want.sub_id.c_str());
        std::snprintf(wa_id, sizeof wa_id, "%s", want.wa_id.c_str());
        std::snprintf(pay_to, sizeof pay_to, "%s", want.pay_to.c_str());
        std::snprintf(ck_guar, sizeof ck_guar, "%s", want.ck_guar.c_str());
        std::snprintf(ck_verify, sizeof ck_verify, "%s", want.ck_verify.c_str());
        maint_user = static_cast<int16_t>(want.maint_user);
        std::snprintf(message_base, sizeof message_base, "%s", want.message_base.c_str());
        std::snprintf(is_it_mail, sizeof is_it_mail, "%s", want.is_it_mail.c_str());
        std::snprintf(time_zone, sizeof time_zone, "%s", want.time_zone.c_str());
        std::snprintf(is_canadian, sizeof is_canadian, "%s", want.is_canadian.c_str());
        save_configure();
        // Clears the settings in memory. Without this the values put there above could satisfy the
        // comparison even if nothing was read back.
        reset_doorstate();
        read_configure();
        EXPECT_EQ(current(), want);
    }
}

}  // namespace dialogue

}  // namespace

namespace {

// A file that opens but cannot be read is no configuration: the session
// does not go on with settings it never read.
TEST(ReadConfigure, UnreadableFileEndsTheRun) {
    // A folder stands in for the unreadable file: it can be opened for reading, but the read
    // itself fails. Unlike a file with its permissions taken away, this also works when the tests
    // run as root.
    test::TempBoard board;
    FakeTerminal term;
    ASSERT_EQ(::mkdir("KORVAL.CFG", 0700), 0);
    term.type(" ");
    // The program ends here with code 0; a return would give -1.
    EXPECT_EQ(test::run_to_exit([] { read_configure(); }), 0);
    EXPECT_NE(term.output.find(" reading KORVAL.CFG\r\n"), std::string::npos) << test::printable(term.output);
}

}  // namespace
