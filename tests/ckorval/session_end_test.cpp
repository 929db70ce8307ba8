// The caller's session from the store on: stored, logged, forwarded, and
// the exit code; a counter that cannot be written is reported where the
// caller still sees it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/entry.h"
#include "doorkit/doorvars.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "doorkit/sessionend.h"
#include "platform/sysio.h"
#include "tests/ckorval/dbf_fixture.h"
#include "tests/ckorval/forward_fixture.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

int renames;
// The rename of sequence.num fails.
int sequence_rename_fails(const char* from, const char* to) {
    if (std::string(to).ends_with("sequence.num") && ++renames == 1) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

TEST(SessionEnd, StoredLoggedForwardedThenExitCode) {
    for (bool counter_fails : {false, true}) {
        SCOPED_TRACE(counter_fails ? "sequence.num not rewritten" : "all written");
        fwdtest::Board b;
        renames = 0;
        if (counter_fails) plat::sys().rename = sequence_rename_fails;
        const int code = test::run_to_exit([] { return finish_session(); });
        plat::reset_sys();

        // Exit code 0 is the stored check, whatever became of the counter.
        const std::string& out = b.term.output;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(dbftest::slurp("DAILY.DBF").size(), 1461u);
        EXPECT_NE(dbftest::slurp("KORVAL.LOG").find("Pat"), std::string::npos);
        EXPECT_EQ(fwdtest::read_base(b.base).size(), 2u);
        EXPECT_NE(out.find("All Done......"), std::string::npos) << test::printable(out);
        EXPECT_EQ(out.find("Error opening sequence.num"), std::string::npos) << test::printable(out);
        const std::string notice = "sequence.num could not be rewritten after check 1 was stored";
        EXPECT_EQ(dbftest::slurp(smsg_path(1).c_str()).find(notice) != std::string::npos, counter_fails);
        EXPECT_EQ(dbftest::slurp("KORVAL.LOG").find(notice) != std::string::npos, counter_fails);
        if (!counter_fails) {
            EXPECT_EQ(dbftest::slurp("sequence.num"), "2");
            continue;
        }
        // The next session numbers from the records stored.
        EXPECT_FALSE(dbftest::exists("sequence.num"));
        EXPECT_EQ(test::run_to_exit([] { return finish_session(); }), 0);
        EXPECT_EQ(dbftest::slurp("DAILY.DBF").size(), 1461u + 435u);
        EXPECT_EQ(dbftest::slurp("sequence.num"), "3");
    }
}

// A session limit that runs out at the closing screen's pause, once the
// verification item is given, ends the pause: the check is stored, logged
// and forwarded, and the door ends with 0. Before that point the same limit
// ends the session as abandoned: the abort flag, exit code 1, nothing kept.
TEST(SessionEnd, LimitAtThePauseStoresOnlyAGivenCheck) {
    struct Case {
        const char* what;
        bool time_limit;  // else inactivity
        bool given;
    } cases[] = {
        {"inactivity after the verification item", false, true},
        {"time limit after the verification item", true, true},
        {"inactivity before it", false, false},
        {"time limit before it", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fwdtest::Board b;
        std::snprintf(node_number_text, sizeof node_number_text, "4");
        if (c.time_limit) {
            starttime = b.term.wall();
            timeleft = 20;
        }
        session_begun();
        if (c.given) check_given();
        const int code = test::run_to_exit([] { kit::pause(); });

        const std::string& out = b.term.output;
        EXPECT_NE(out.find(c.time_limit ? "Time's up." : "Inactive too long."), std::string::npos)
            << test::printable(out);
        EXPECT_EQ(code, c.given ? 0 : 1);
        EXPECT_EQ(dbftest::exists("ABORTED.4"), !c.given);
        EXPECT_EQ(dbftest::exists("DAILY.DBF"), c.given);
        EXPECT_EQ(dbftest::exists("KORVAL.LOG"), c.given);
        EXPECT_EQ(fwdtest::read_base(b.base).size(), c.given ? 2u : 0u);
        if (c.given) {
            EXPECT_EQ(dbftest::slurp("DAILY.DBF").size(), 1461u);
            EXPECT_NE(out.find("All Done......"), std::string::npos) << test::printable(out);
        }
    }
}

// A store that refuses the check (here a damaged day's file) ends the
// session as abandoned, also when nobody answers the refusal's pauses; the
// refusal is not tried over again on the way out.
TEST(SessionEnd, RefusedStoreUnansweredEndsAsAbandonedOnce) {
    fwdtest::Board b;
    std::snprintf(node_number_text, sizeof node_number_text, "4");
    dbftest::spit("DAILY.DBF", "not a day's file");
    session_begun();
    check_given();
    EXPECT_EQ(test::run_to_exit([] { return finish_session(); }), 1);
    const std::string& out = b.term.output;
    const std::string refused = "your check was NOT processed";
    const size_t first = out.find(refused);
    ASSERT_NE(first, std::string::npos) << test::printable(out);
    EXPECT_EQ(out.find(refused, first + 1), std::string::npos) << test::printable(out);
    EXPECT_TRUE(dbftest::exists("ABORTED.4"));
    EXPECT_EQ(dbftest::slurp("DAILY.DBF"), "not a day's file");
    EXPECT_EQ(fwdtest::read_base(b.base).size(), 0u);
}

// However a run ends (the kit's end, the door's own RunEnd, the abort path's
// Abandoned), the main path decides the code from how far the run came, and
// leaves the abort flag for a caller's session that stored nothing.
TEST(RunToEnd, EachEndIsDecidedByHowFarTheRunCame) {
    enum class Thrown { HungUp, HostFiles, RunEndTwo, Abandoned };
    struct Case {
        const char* what;
        Reached reached;
        Thrown thrown;
        int code;
        bool flag;
    } cases[] = {
        {"/C or /V, the caller gone", Reached::Start, Thrown::HungUp, 0, false},
        {"the host's files unusable", Reached::Start, Thrown::HostFiles, 1, false},
        {"/M refusing its configuration", Reached::Start, Thrown::RunEndTwo, 2, false},
        {"a session, the caller gone", Reached::SessionBegun, Thrown::HungUp, 1, true},
        {"a session, the door's own end", Reached::SessionBegun, Thrown::RunEndTwo, 1, true},
        {"a session, the abort path", Reached::SessionBegun, Thrown::Abandoned, 1, false},
        {"the store under way", Reached::StoreBegun, Thrown::HungUp, 1, true},
        {"the check stored", Reached::CheckStored, Thrown::HungUp, 0, false},
        {"/M with its code decided", Reached::RunCodeDecided, Thrown::HungUp, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fwdtest::Board b;
        std::snprintf(node_number_text, sizeof node_number_text, "4");
        const int code = test::run_to_exit([&] {
            switch (c.reached) {
                case Reached::SessionBegun:
                    session_begun();
                    break;
                case Reached::StoreBegun:
                    session_begun();
                    store_begun();
                    break;
                case Reached::CheckStored:
                    session_begun();
                    check_stored();
                    break;
                case Reached::RunCodeDecided:
                    run_code_decided(7);
                    break;
                default:
                    break;
            }
            switch (c.thrown) {
                case Thrown::HungUp:
                    kit::end_session(kit::EndCause::HungUp);
                case Thrown::HostFiles:
                    kit::end_session(kit::EndCause::HostFilesUnusable);
                case Thrown::RunEndTwo:
                    throw RunEnd{2};
                case Thrown::Abandoned:
                    throw Abandoned{};
            }
        });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(dbftest::exists("ABORTED.4"), c.flag);
        EXPECT_FALSE(dbftest::exists("DAILY.DBF")) << "only a given check is stored";
    }
}

// A log that cannot be written is shown; the messages and the counter still
// follow and the door ends with 0: the check is stored.
TEST(SessionEnd, FailedLogStillForwardsAndCounts) {
    fwdtest::Board b;
    ASSERT_EQ(::mkdir("KORVAL.LOG", 0700), 0);
    const int code = test::run_to_exit([] { return finish_session(); });
    EXPECT_EQ(code, 0);
    EXPECT_NE(b.term.output.find("ERROR WRITING LOG FILE"), std::string::npos) << test::printable(b.term.output);
    EXPECT_EQ(dbftest::slurp("DAILY.DBF").size(), 1461u);
    EXPECT_EQ(dbftest::slurp("sequence.num"), "2");
    EXPECT_EQ(fwdtest::read_base(b.base).size(), 2u);
}

}  // namespace
