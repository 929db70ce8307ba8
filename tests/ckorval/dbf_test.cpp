// The day's file byte for byte: the golden fixture, the raw and padded
// columns, the date columns, loading (messages, settings, untrusted bytes).
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "ckorval/dayopen.h"
#include "ckorval/dbf.h"
#include "doorkit/doorvars.h"
#include "dbf_fixture.h"
#include "tests/support/dbf_reader.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

using namespace dbftest;

namespace {

std::string read_hex_fixture(const std::string& name) {
    std::ifstream f(std::string(CKORVAL_SOURCE_DIR) + "/tests/fixtures/" + name);
    std::string line, bytes;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line.substr(line.find(':') + 1));
        std::string hex;
        while (ls >> hex) bytes.push_back(static_cast<char>(std::stoi(hex, nullptr, 16)));
    }
    return bytes;
}

size_t first_difference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

class DbfTest : public ::testing::Test {
protected:
    test::TempBoard board;
    test::FakeTerminal term;
    std::string daily() const { return slurp(board.door + "/DAILY.DBF"); }

    void write_days(int n) { ASSERT_TRUE(write_records(n)); }

    // Whatever a test left as the day's file, the writer made it (the tests
    // that plant damaged files are the loader's and set written_by_test):
    // a stock dBASE reader reads all of its records.
    bool written_by_test = false;
    void TearDown() override {
        const std::string path = board.door + "/DAILY.DBF";
        if (written_by_test || !std::filesystem::is_regular_file(path)) return;
        const std::string f = daily();
        std::string why;
        EXPECT_EQ(test::dbfread_records(path, &why), static_cast<unsigned char>(f[4])) << why;
    }
};

TEST_F(DbfTest, FirstTransactionMatchesGoldenFile) {
    set_known_settings();
    start_session(1);
    test::sample_transaction(cur());
    ASSERT_TRUE(write_dbf());

    const std::string expected = read_hex_fixture("daily_one.hex");
    ASSERT_EQ(expected.size(), 1461u);
    const std::string got = daily();
    EXPECT_EQ(got.size(), 1461u);
    EXPECT_TRUE(got == expected) << "first difference at offset " << first_difference(got, expected);
    EXPECT_STREQ(cur().trans_id, "1");
    EXPECT_EQ(numemp, 1);

    struct stat st;
    ASSERT_EQ(::stat((board.door + "/DAILY.DBF").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DbfTest, RawColumnsCopyTheFieldBytesPaddedOnesBlanks) {
    set_known_settings();
    start_session(7);
    test::sample_transaction(cur());
    set_field(cur().ck_aba, "123456789");
    set_field(cur().ck_aba, "12");  // the bytes behind the terminator stay
    set_field(cur().state, "ONT");
    set_field(cur().state, "ON");
    ASSERT_TRUE(write_dbf());
    const std::string f = daily();
    ASSERT_EQ(f.size(), kHeader + 7 * kRecord + 1);
    // Numeric columns hold what a dBASE reader parses: the digits, then blanks.
    EXPECT_EQ(column(f, 7, TRANS_ID), "7    ");
    EXPECT_EQ(column(f, 7, PHONE), "4165551234");
    EXPECT_EQ(column(f, 7, CK_SSNUM), std::string(9, '\0'));
    EXPECT_EQ(column(f, 7, CK_ABA), std::string("12\0"
                                                "456789",
                                                9));
    EXPECT_EQ(column(f, 7, STATE), std::string("ON\0", 3));
    EXPECT_EQ(column(f, 7, L_NAME1), "CALLER" + std::string(14, ' '));
    EXPECT_EQ(column(f, 7, WA_CARD), std::string(16, ' '));
    // Entries the file never held go out as empty records with the settings
    // and the file date.
    EXPECT_EQ(column(f, 3, TRANS_ID), std::string(5, ' '));
    EXPECT_EQ(column(f, 3, PHONE), std::string(10, ' '));
    EXPECT_EQ(column(f, 3, MER_ID), "12345");
    EXPECT_EQ(column(f, 3, ENTRY_DATE), "94  1124");
    EXPECT_EQ(static_cast<uint8_t>(f[4]), 7);
    EXPECT_EQ(f.back(), '\x1a');
}

TEST_F(DbfTest, LoadedRecordsAreRewrittenWithTheNewDate) {
    write_days(3);
    const std::string before = daily();
    reset_doorstate();
    set_known_settings();
    start_session(4);
    read_dbf();
    EXPECT_EQ(term.output, "");
    // Loaded text keeps the column's blank padding; the new entry does not.
    // The transaction number and the telephone load as the digits stored,
    // so everything that reads them reads the same number.
    EXPECT_EQ(std::string(recbuff[1].l_name1), "LAST1" + std::string(15, ' '));
    EXPECT_EQ(std::string(recbuff[3].trans_id, 5), std::string("3\0\0\0\0", 5));
    EXPECT_STREQ(recbuff[3].phone, "4165551234");
    test::sample_transaction(cur(), "NEW", "PERSON", "12/01/94");
    EXPECT_STREQ(cur().l_name1, "PERSON");
    ASSERT_TRUE(write_dbf());

    const std::string after = daily();
    ASSERT_EQ(after.size(), kHeader + 4 * kRecord + 1);
    EXPECT_EQ(std::string(after.data() + 1, 3), std::string("\x5e\x0c\x01", 3));  // 94-12-01
    EXPECT_EQ(static_cast<uint8_t>(after[4]), 4);
    for (int i = 1; i <= 3; ++i) {
        std::string was = record(before, i), now = record(after, i);
        EXPECT_EQ(column(after, i, ENTRY_DATE), "94  1201");
        EXPECT_EQ(column(after, i, CK_DATE), "94  1201");
        was.replace(size_t(ENTRY_DATE.offset), 8, "94  1201");
        was.replace(size_t(CK_DATE.offset), 8, "94  1201");
        EXPECT_EQ(now, was) << "record " << i;
    }
    EXPECT_EQ(column(after, 4, L_NAME1), "PERSON" + std::string(14, ' '));
    EXPECT_EQ(column(after, 4, TRANS_ID), "4    ");
}

TEST_F(DbfTest, ProductionAccountStoresEForTheNewTransactionOnly) {
    write_days(2);
    reset_doorstate();
    set_known_settings();
    start_session(3);
    read_dbf();
    is_prod = 0;
    test::sample_transaction(cur(), "NEW", "PERSON");
    ASSERT_TRUE(write_dbf());
    const std::string f = daily();
    EXPECT_EQ(column(f, 1, TYPE_ACCT), "C");
    EXPECT_EQ(column(f, 2, TYPE_ACCT), "C");
    EXPECT_EQ(column(f, 3, TYPE_ACCT), "E");
    EXPECT_EQ(cur().type_acct[0], 'E');  // the log and the messages see it too
}

TEST_F(DbfTest, LoadingTakesSettingsFromTheLastRecordAndTheWholeState) {
    set_known_settings();
    start_session(1);
    test::sample_transaction(cur());
    set_field(cur().state, "QUE");
    ASSERT_TRUE(write_dbf());
    set_field(mer_id, "99999");
    set_field(ck_verify, "F");
    start_session(2);
    test::sample_transaction(cur());
    set_field(cur().state, "BCX");
    ASSERT_TRUE(write_dbf());

    for (const char* country : {"Y", "y", "N", ""}) {
        reset_doorstate();
        set_field(is_canadian, country);
        start_session(3);
        read_dbf();
        EXPECT_STREQ(mer_id, "99999");
        EXPECT_STREQ(sub_id, "S1   ");
        EXPECT_STREQ(wa_id, "4321  ");
        EXPECT_STREQ(ck_verify, "F");
        EXPECT_STREQ(ck_guar, "F");
        EXPECT_STREQ(recbuff[1].state, "QUE") << country;
        EXPECT_STREQ(recbuff[2].state, "BCX") << country;
        EXPECT_EQ(recbuff[1].seq_no[0], 0);  // never loaded
    }
}

// A stored record is rewritten exactly as it was read, whatever the country
// setting says now: a three-letter code stays three letters, a two-letter
// one keeps its zero byte, whether line 12 is "Y", "N", empty or other.
TEST_F(DbfTest, LoadedRecordsAreWrittenBackByteForByte) {
    set_known_settings();
    start_session(1);
    test::sample_transaction(cur());
    set_field(cur().state, "ONT");
    ASSERT_TRUE(write_dbf());
    start_session(2);
    test::sample_transaction(cur());
    set_field(cur().state, "ON");
    ASSERT_TRUE(write_dbf());
    const std::string before = daily();

    for (const char* country : {"Y", "y", "N", "n", "", "X"}) {
        reset_doorstate();
        set_known_settings();
        set_field(is_canadian, country);
        is_prod = 0;  // the production rule touches the new entry only
        start_session(3);
        read_dbf();
        test::sample_transaction(cur());
        ASSERT_TRUE(write_dbf());
        const std::string after = daily();
        EXPECT_EQ(record(after, 1), record(before, 1)) << "setting \"" << country << "\"";
        EXPECT_EQ(record(after, 2), record(before, 2)) << "setting \"" << country << "\"";
        EXPECT_EQ(column(after, 1, STATE), "ONT") << country;
        EXPECT_EQ(column(after, 2, STATE), std::string("ON\0", 3)) << country;
    }
}

TEST_F(DbfTest, CarriedColumnsReachTheRewrittenFileUnchanged) {
    write_days(1);
    std::string f = daily();
    f.replace(kHeader + size_t(WA_CARD.offset), 16, "1234567890123456");
    f.replace(kHeader + size_t(ENTERED_BY.offset), 3, "ABC");
    f.replace(kHeader + size_t(SYS1.offset), 4, "S1S1");
    f.replace(kHeader + size_t(SYS2.offset), 4, "S2  ");
    spit(board.door + "/DAILY.DBF", f);
    reset_doorstate();
    set_known_settings();
    start_session(2);
    read_dbf();
    test::sample_transaction(cur());
    ASSERT_TRUE(write_dbf());
    const std::string g = daily();
    EXPECT_EQ(record(g, 1).substr(size_t(WA_CARD.offset), 27), record(f, 1).substr(size_t(WA_CARD.offset), 27));
    EXPECT_EQ(column(g, 2, WA_CARD) + column(g, 2, ENTERED_BY) + column(g, 2, SYS1) + column(g, 2, SYS2),
              std::string(27, ' '));
}

// Every refused or unreadable file: the message, and what stays loaded.
TEST_F(DbfTest, ReadMessagesForBadFiles) {
    written_by_test = true;
    write_days(2);
    const std::string good = daily();
    auto with = [&](size_t at, std::string bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
    // Lengths in the header (records of 300 bytes) that match the file's
    // size, while the second 435-byte record runs past its end.
    std::string shortrec = with(8, std::string("\x01\x04\x2c\x01", 4)).substr(0, 1025 + 2 * 300 + 1);
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file
        const char* message;
        int loaded;
    } cases[] = {
        {"missing", "", "FILE NOT FOUND", 0},
        {"one byte short", good.substr(0, good.size() - 1), "FILE CORRUPT - UNABLE TO READ", 0},
        {"one byte long", good + "x", "FILE CORRUPT - UNABLE TO READ", 0},
        {"version 4", with(0, "\x04"), "FILE CORRUPT - UNABLE TO READ", 0},
        {"25 records", with(4, "\x19"), "FILE CORRUPT - UNABLE TO READ", 0},
        {"negative count", with(4, "\xff\xff\xff\xff"), "FILE CORRUPT - UNABLE TO READ", 0},
        {"short header", good.substr(0, 100), "UNABLE TO READ FROM FILE", 0},
        {"second record short", shortrec, "UNABLE TO READ FROM FILE", 1},
    };
    // As the transmission run loads it; a caller's session refuses a bad
    // file (DamagedDayIsRefusedBeforeTheCheck).
    for (const Case& c : cases) {
        reset_doorstate();
        process = 1;
        term.clear();
        ::unlink("DAILY.DBF");
        if (!c.bytes.empty()) spit("DAILY.DBF", c.bytes);
        start_session(3);
        read_dbf();
        EXPECT_EQ(term.output, c.message) << c.what;
        EXPECT_EQ(recbuff[1].f_name1[0] != 0, c.loaded >= 1) << c.what;
        EXPECT_EQ(recbuff[2].f_name1[0] != 0, c.loaded >= 2) << c.what;
    }

    reset_doorstate();
    process = 1;
    term.clear();
    ::unlink("DAILY.DBF");
    ASSERT_EQ(::mkdir("DAILY.DBF", 0700), 0);
    read_dbf();
    EXPECT_EQ(term.output, "UNABLE TO READ FROM FILE");

    // A FIFO in the file's place is refused at once, not waited on.
    reset_doorstate();
    process = 1;
    term.clear();
    ASSERT_EQ(::rmdir("DAILY.DBF"), 0);
    ASSERT_EQ(::mkfifo("DAILY.DBF", 0600), 0);
    read_dbf();
    EXPECT_EQ(term.output, "UNABLE TO READ FROM FILE");
}

// A day that cannot be stored into is refused at the session's start,
// before the caller fills in a check: the caller's screen, a notice naming
// the problem for the sysop (user 1), the abort path, the file untouched.
TEST(DamagedDay, RefusedBeforeTheCheck) {
    struct Case {
        const char* what;
        const char* problem;  // as the sysop's notice names it
        bool folder;          // a folder in the file's place, else these bytes
        int cut;              // bytes taken off a good file
    } cases[] = {
        {"one byte short", "DAILY.DBF is damaged", false, 1},
        {"header cut short", "DAILY.DBF cannot be read", false, 1461 - 100},
        {"a folder at its name", "DAILY.DBF cannot be read", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempBoard board;
        test::FakeTerminal term;
        board.init_kit();
        std::string bytes;
        if (c.folder) {
            ASSERT_EQ(::mkdir("DAILY.DBF", 0700), 0);
        } else {
            ASSERT_TRUE(write_records(1));
            bytes = slurp("DAILY.DBF");
            bytes.resize(bytes.size() - size_t(c.cut));
            spit("DAILY.DBF", bytes);
        }
        reset_doorstate();
        std::snprintf(node_number_text, sizeof node_number_text, "1");
        start_session(2);
        term.type("    ");  // the notice's and the abort screen's pauses
        EXPECT_EQ(test::run_to_exit([] { read_dbf(); }), 1);
        EXPECT_NE(term.output.find("cannot be used, so no check can be taken now"), std::string::npos)
            << test::printable(term.output);
        EXPECT_EQ(board.read_file("ABORTED.1"), "aborted\r\n");
        const std::string notice = board.read_file(board.data + "MSGS/0001.MSG");
        EXPECT_NE(notice.find(c.problem), std::string::npos) << test::printable(notice);
        EXPECT_NE(notice.find("John Caller"), std::string::npos) << test::printable(notice);
        if (!c.folder) {
            EXPECT_TRUE(slurp("DAILY.DBF") == bytes);
        }
        EXPECT_FALSE(exists("sequence.num"));
    }
}

TEST_F(DbfTest, FileNameIsFoundInAnyCase) {
    write_days(1);
    ASSERT_EQ(::rename("DAILY.DBF", "daily.dbf"), 0);
    reset_doorstate();
    start_session(2);
    read_dbf();
    EXPECT_EQ(term.output, "");
    EXPECT_EQ(std::string(recbuff[1].f_name1), "FIRST" + std::string(15, ' '));
    test::sample_transaction(cur());
    ASSERT_TRUE(write_dbf());
    EXPECT_FALSE(exists("DAILY.DBF"));
    EXPECT_EQ(slurp("daily.dbf").size(), kHeader + 2 * kRecord + 1);
}

// A session whose number is already taken in the file must not type over
// the stored record: the entry is handed back empty. The transmission run
// needs its last loaded entry as loaded.
TEST_F(DbfTest, SessionEntryIsNotAStoredRecord) {
    write_days(3);
    reset_doorstate();
    start_session(2);
    read_dbf();
    EXPECT_STREQ(cur().seq_no, "2");
    EXPECT_EQ(cur().f_name1[0], 0);
    EXPECT_EQ(cur().ck_ssnum[0], 0);
    EXPECT_EQ(recbuff[3].f_name1[0], 'F');

    reset_doorstate();
    process = 1;
    trans = 3;
    read_dbf();
    EXPECT_EQ(recbuff[3].f_name1[0], 'F');
}

// A day the file already holds 24 records of is refused at the start of a
// session, however far behind sequence.num is; the transmission run loads it.
TEST_F(DbfTest, FullFileIsRefusedBeforeTheCheck) {
    write_days(24);
    reset_doorstate();
    start_session(3);
    term.type("\r\r\r");
    EXPECT_EQ(test::run_to_exit([] { read_dbf(); }), 1);
    EXPECT_NE(term.output.find("The Database has reached its maximum record length"), std::string::npos);

    reset_doorstate();
    process = 1;
    trans = 24;
    EXPECT_EQ(test::run_to_exit([] { read_dbf(); }), -1);
}

// Whatever bytes the columns hold, every loaded field ends within its
// capacity and a rewrite stays in bounds (the sanitizer build checks it).
TEST_F(DbfTest, UntrustedColumnBytesStayInBounds) {
    written_by_test = true;  // its columns are random bytes
    write_days(2);
    const std::string good = daily();
    std::mt19937 rng(7);
    for (int round = 0; round < 100; ++round) {
        std::string f = good;
        for (size_t i = kHeader; i + 1 < f.size(); ++i) f[i] = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
        spit("DAILY.DBF", f);
        reset_doorstate();
        set_field(is_canadian, round % 2 ? "Y" : "N");
        start_session(3);
        read_dbf();
        for (int e = 1; e <= 2; ++e) {
            const trans_rec& r = recbuff[e];
            EXPECT_LT(strnlen(r.comp_name, sizeof r.comp_name), sizeof r.comp_name);
            EXPECT_LT(strnlen(r.state, sizeof r.state), sizeof r.state);
            EXPECT_LT(strnlen(r.ck_dlnum, sizeof r.ck_dlnum), sizeof r.ck_dlnum);
            EXPECT_LT(strnlen(r.sys2, sizeof r.sys2), sizeof r.sys2);
        }
        EXPECT_LT(strnlen(mer_id, sizeof mer_id), sizeof mer_id);
        EXPECT_LT(strnlen(wa_id, sizeof wa_id), sizeof wa_id);
        EXPECT_LT(strnlen(ck_guar, sizeof ck_guar), sizeof ck_guar);
        test::sample_transaction(cur());
        ASSERT_TRUE(write_dbf());
        EXPECT_EQ(slurp("DAILY.DBF").size(), kHeader + 3 * kRecord + 1);
    }
}

TEST_F(DbfTest, NoTransactionNumberNothingWritten) {
    for (int n : {0, 25, -1}) {
        trans = static_cast<int16_t>(n);
        if (n == 0) start_session(0);
        EXPECT_FALSE(write_dbf()) << n;
        EXPECT_FALSE(exists("DAILY.DBF"));
    }
}

}  // namespace
