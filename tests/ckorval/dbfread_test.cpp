// DAILY.DBF read back by an independent dBASE reader (Debian's
// python3-dbfread): the 31 columns with their types and widths, and the
// values as entered.
#include <gtest/gtest.h>

#include "ckorval/dbf.h"
#include "dbf_fixture.h"
#include "platform/process.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/temp_board.h"

using namespace dbftest;

namespace {

// Lists the columns ("NAME TYPE WIDTH DECIMALS") and then every record's
// values, one "NAME=value" a line, with the reader's stock field parsers.
constexpr const char* kReader = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp437')
with open(sys.argv[2], 'w') as out:
    for f in t.fields:
        print(f.name, f.type, f.length, f.decimal_count, file=out)
    for r in t:
        for k, v in r.items():
            print('%s=%r' % (k, v), file=out)
        print('--', file=out)
)";

TEST(DbfReadTest, IndependentReaderSeesColumnsAndValues) {
    test::TempBoard board;
    test::FakeTerminal term;
    set_known_settings();
    start_session(1);
    test::sample_transaction(cur());
    ASSERT_TRUE(write_dbf());
    start_session(2);
    test::fill_transaction(cur(), {.entry_date = "11/25/94",
                                   .type_acct = 'S',
                                   .f_name1 = "ANNE",
                                   .l_name1 = "DE LA ROCHE",
                                   .address = "1 RUE PRINCIPALE",
                                   .city = "QUEBEC",
                                   .state = "QC",
                                   .zipcode = "G1R 4P5",
                                   .phone = "4185550000",
                                   .auth_name = "ANNE DE LA ROCHE",
                                   .ck_date = "11/25/94",
                                   .ck_amnt = "1234.56",
                                   .ck_aba = "99999-000",
                                   .ck_acct = "12",
                                   .ck_memo = "GIFT",
                                   .ck_ssnum = "123456789"});
    ASSERT_TRUE(write_dbf());

    const std::string out = board.door + "/dbfread.txt";
    ASSERT_EQ(plat::run_program({"/usr/bin/python3", "-c", kReader, board.door + "/DAILY.DBF", out}), 0)
        << "python3-dbfread must be installed";
    const std::string expected =
        "MER_ID C 5 0\nSUB_ID C 5 0\nWA_ID N 6 0\nTRANS_ID N 5 0\nENTRY_DATE D 8 0\nTYPE_ACCT C 1 0\n"
        "COMP_NAME C 40 0\nF_NAME1 C 20 0\nL_NAME1 C 20 0\nF_NAME2 C 20 0\nL_NAME2 C 20 0\n"
        "ADDRESS C 40 0\nCITY C 30 0\nSTATE C 3 0\nZIPCODE C 7 0\nPHONE N 10 0\nAUTH_NAME C 40 0\n"
        "CK_DATE D 8 0\nCK_NUMBER C 6 0\nCK_AMNT N 7 2\nCK_ABA C 9 0\nCK_ACCT C 18 0\nCK_MEMO C 40 0\n"
        "CK_DLNUM C 28 0\nCK_SSNUM C 9 0\nCK_VERIFY L 1 0\nCK_GUAR L 1 0\nWA_CARD N 16 0\n"
        "ENTERED_BY C 3 0\nSYS1 C 4 0\nSYS2 C 4 0\n"
        // Both records carry the date of the last write.
        "MER_ID='12345'\nSUB_ID='S1'\nWA_ID=4321\nTRANS_ID=1\nENTRY_DATE=datetime.date(94, 11, 25)\n"
        "TYPE_ACCT='C'\nCOMP_NAME=''\nF_NAME1='JOHN'\nL_NAME1='CALLER'\nF_NAME2='MARY'\nL_NAME2='CALLER'\n"
        "ADDRESS='12 MAIN STREET'\nCITY='TORONTO'\nSTATE='ON'\nZIPCODE='M5V 2T6'\nPHONE=4165551234\n"
        "AUTH_NAME='JOHN CALLER'\nCK_DATE=datetime.date(94, 11, 25)\nCK_NUMBER='1001'\nCK_AMNT=25.0\n"
        "CK_ABA='12345-678'\nCK_ACCT='000123456789'\nCK_MEMO='ORDER 42 WIDGETS'\n"
        "CK_DLNUM='ON-A1234-56789'\nCK_SSNUM=''\nCK_VERIFY=True\nCK_GUAR=False\nWA_CARD=None\n"
        "ENTERED_BY=''\nSYS1=''\nSYS2=''\n--\n"
        "MER_ID='12345'\nSUB_ID='S1'\nWA_ID=4321\nTRANS_ID=2\nENTRY_DATE=datetime.date(94, 11, 25)\n"
        "TYPE_ACCT='S'\nCOMP_NAME=''\nF_NAME1='ANNE'\nL_NAME1='DE LA ROCHE'\nF_NAME2=''\nL_NAME2=''\n"
        "ADDRESS='1 RUE PRINCIPALE'\nCITY='QUEBEC'\nSTATE='QC'\nZIPCODE='G1R 4P5'\nPHONE=4185550000\n"
        "AUTH_NAME='ANNE DE LA ROCHE'\nCK_DATE=datetime.date(94, 11, 25)\nCK_NUMBER=''\nCK_AMNT=1234.56\n"
        "CK_ABA='99999-000'\nCK_ACCT='12'\nCK_MEMO='GIFT'\nCK_DLNUM=''\nCK_SSNUM='123456789'\n"
        "CK_VERIFY=True\nCK_GUAR=False\nWA_CARD=None\nENTERED_BY=''\nSYS1=''\nSYS2=''\n--\n";
    EXPECT_EQ(slurp(out), expected);
}

}  // namespace
