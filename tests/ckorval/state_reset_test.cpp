// A test's session leaves nothing behind: the terminal double resets the
// kit's and the door's state, every module's values included, and the
// kit's reset gives back what initdata took (the node file, the names).
// <error.h> is included on purpose: the door's `error` must not collide
// with the C library's function of that name.
#include <error.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "ckorval/amount.h"
#include "ckorval/checkform.h"
#include "ckorval/datelog.h"
#include "ckorval/doorstate.h"
#include "ckorval/post.h"
#include "ckorval/record.h"
#include "ckorval/transmit.h"
#include "ckorval/verify.h"
#include "doorkit/doorvars.h"
#include "tests/support/fake_terminal.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// What a session leaves behind in every part of the state.
void dirty_everything() {
    std::strcpy(node_dir, "/board/node1/");
    user_rows = 50;
    mnelow = 9;
    sec_timeout = 5;
    keybuftop = 3;
    slcnt = 2;
    aborted = 1;
    config = 1;
    std::strcpy(mer_id, "12345");
    now = 99;
    std::strcpy(node_number_text, "3");
    std::strcpy(allow_change, "Y");
    trans = 5;
    numemp = 4;
    set_field(recbuff[5].ck_amnt, "12.50");
    add_transmit_note("a note of an earlier run");
}

TEST(StateReset, TheTerminalDoubleStartsFromTheStartValues) {
    {
        test::FakeTerminal dirty;
        dirty_everything();
    }
    dirty_everything();
    test::FakeTerminal term;

    EXPECT_STREQ(node_dir, "");
    EXPECT_EQ(user_rows, 0);
    EXPECT_EQ(mnelow, 2);
    EXPECT_EQ(mnehigh, 15);
    EXPECT_EQ(sec_warn, 180);
    EXPECT_EQ(sec_timeout, 300);
    EXPECT_EQ(keybuftop, 0);
    EXPECT_EQ(slcnt, 0);
    EXPECT_EQ(aborted, 0);
    EXPECT_EQ(nodefile, -1);
    EXPECT_EQ(name_len, 30);

    EXPECT_EQ(config, 0);
    EXPECT_STREQ(mer_id, "");
    EXPECT_EQ(now, 0);
    EXPECT_STREQ(node_number_text, "");
    EXPECT_STREQ(allow_change, "");
    EXPECT_EQ(trans, 0);
    EXPECT_EQ(numemp, 0);
    EXPECT_STREQ(recbuff[5].ck_amnt, "");
    EXPECT_EQ(transmit_notes(), "");
}

TEST(StateReset, TheKitGivesBackTheNodeFileAndTheNames) {
    test::FakeTerminal term;
    nodefile = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(nodefile, 0);
    const int fd = nodefile;
    total_xtrns = 2;
    xtrn = static_cast<char**>(std::calloc(2, sizeof(char*)));
    xtrn[0] = strdup("Trade Wars");
    xtrn[1] = strdup("KORVAL");

    reset_doorvars();

    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "NODE.DAB left open";
    EXPECT_EQ(xtrn, nullptr);
    EXPECT_EQ(total_xtrns, 0);
    // The names are freed: the sanitizer build reports them otherwise.
}

}  // namespace
