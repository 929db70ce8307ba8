// Keyboard input: the key ring, mode bits, the single-key prompts, the hot
// keys and the session limits (inactivity, time left, carrier).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <string>
#include <vector>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/input.h"
#include "doorkit/output.h"
#include "platform/terminal.h"
#include "tests/support/fake_terminal.h"

namespace {

using test::FakeTerminal;
using test::printable;
using test::run_to_exit;

TEST(Inkey, RingFirstThenTerminalAndCtrlCSticks) {
    FakeTerminal term;
    test::colour_caller();
    term.type("t\x03z");
    ungetkey('r');
    EXPECT_EQ(inkey(), 'r');
    EXPECT_EQ(inkey(), 't');
    EXPECT_EQ(inkey(), 3);
    EXPECT_TRUE(aborted);
    // While aborted is set every read is Ctrl-C, with or without a key.
    EXPECT_EQ(inkey(), 3);
    EXPECT_EQ(inkey(), 3);
    // getkey starts afresh.
    term.type("q");
    EXPECT_EQ(getkey(0), 'q');
    EXPECT_FALSE(aborted);
}

TEST(Inkey, IdlePassSleepsOneTick) {
    FakeTerminal term;
    test::colour_caller();
    const uint64_t t0 = term.time_ms;
    EXPECT_EQ(inkey(), 0);
    EXPECT_EQ(term.time_ms - t0, 55u);
}

TEST(Ungetkey, FullRingDropsTheNewKey) {
    FakeTerminal term;
    test::colour_caller();
    for (int k = 0; k < 300; ++k) ungetkey(static_cast<char>('A' + k % 26));
    std::string got;
    for (char c; (c = inkey()) != 0;) got += c;
    ASSERT_EQ(got.size(), 255u);
    for (int k = 0; k < 255; ++k) ASSERT_EQ(got[k], 'A' + k % 26) << k;
}

// A drop takes the pushed-back keys, every key that has arrived and a
// byte held after ESC; keys that arrive after it are read as ever.
TEST(DropTypeahead, TakesWhatHasArrivedAndNothingLater) {
    struct Case {
        const char* what;
        std::string pushed;
        std::string arrived;
        bool read_esc_first;  // an ESC followed by a plain key, read before the drop
    } cases[] = {
        {"nothing", "", "", false},
        {"the ring", "ab", "", false},
        {"arrived keys, Enter and Ctrl-C among them", "", "12\r\x03\rY\x15", false},
        {"both", "q", "N\r", false},
        {"the key after a lone ESC", "", "\x1bY", true},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        for (char k : c.pushed) ungetkey(k);
        term.type(c.arrived);
        term.pause_ms(1500);
        term.type("z");
        if (c.read_esc_first) {
            EXPECT_EQ(inkey(), 27) << c.what;
        }
        const uint64_t before = term.time_ms;
        drop_typeahead();
        EXPECT_EQ(term.time_ms, before) << c.what << ": a drop does not wait";
        EXPECT_EQ(getkey(0), 'z') << c.what;
        EXPECT_EQ(aborted, 0) << c.what;
        EXPECT_GE(term.time_ms, before + 1500) << c.what;
        EXPECT_EQ(inkey(), 0) << c.what;
    }
}

TEST(Getkey, ModeBits) {
    struct Case {
        uint16_t mode;
        const char* typed;
        const char* returned;  // keys getkey gives, one call each
    } cases[] = {
        {0, "aZ", "aZ"},
        {MODE_UPPER, "a1z", "A1Z"},
        {MODE_DIGITS,
         "ab1-\r\b\x1b"
         "2",
         "1\r\b\x1b"
         "2"},
        {MODE_LETTERS, "1a 2B\r", "aB\r"},
        {MODE_DIGITS | MODE_UPPER, "x9", "9"},
        {0, "\nx\n\r", "x\r"},  // LF never arrives
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        term.type(c.typed);
        std::string got;
        for (size_t k = 0; c.returned[k]; ++k) got += getkey(c.mode);
        EXPECT_EQ(printable(got), printable(c.returned)) << c.mode << " " << printable(c.typed);
    }
}

TEST(Getkeys, Table) {
    struct Case {
        const char* list;
        uint16_t max;
        std::string typed;
        uint16_t result;
        const char* sent;
    } cases[] = {
        {"QA", 12,
         "13"
         "2",
         0x8000 | 12, "12\n"},               // 13 > 12: the 3 is ignored
        {"QA", 12, "2", 0x8000 | 2, "2\n"},  // 20 > 12: complete at once
        {"QA", 12, "\r", 0, "\n"},
        {"QA", 12, "q", 'Q', "Q\n"},
        {"qa", 12, "xA", 'A', "A\n"},            // the list is upper-cased
        {"QA", 9, "05", 0x8000 | 5, "5\n"},      // no leading zero
        {"QA", 12, "1\b\bA", 'A', "1\b \bA\n"},  // backspace drops the digit
        {"QA", 12, "1A\r", 0x8000 | 1, "1\n"},   // no list key after a digit
        {"QA", 0, "5\rA", 'A', "A\n"},           // max 0: neither digits nor CR
        {"QA", 12, "\xC1q", 'Q', "Q\n"},         // keys above 127 ignored
        {"QA", 12, "1\x03", 0, "1"},             // Ctrl-C
        {"YN\r", 0, "\r", '\r', "\r\n"},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        term.type(c.typed);
        char list[8];
        std::snprintf(list, sizeof list, "%s", c.list);
        EXPECT_EQ(getkeys(list, c.max), c.result) << printable(c.typed);
        EXPECT_EQ(printable(term.output), printable(c.sent)) << printable(c.typed);
    }
}

TEST(Getnum, Table) {
    struct Case {
        uint16_t max;
        std::string typed;
        int result;
        const char* sent;
    } cases[] = {
        {100, "42\r", 42, "42\n"},
        {100, "100", 100, "100\n"},  // no digit could follow
        {100, "q", -1, "Q\n"},
        {100, "4\x03", -1, "4\n"},
        {100, "\r", 0, "\n"},
        {100, "05\b7\r", 7, "5\b \b7\n"},
        {9,
         "x\xC1"
         "8",
         8, "8\n"},
        {30, "4", 4, "4\n"},  // 40 > 30: no digit could follow
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        term.type(c.typed);
        EXPECT_EQ(getnum(c.max), c.result) << printable(c.typed);
        EXPECT_EQ(printable(term.output), printable(c.sent)) << printable(c.typed);
    }
}

TEST(YesNo, Table) {
    struct Case {
        bool yes_default;  // yesno, else noyes
        const char* typed;
        bool result;
        const char* answer;
    } cases[] = {
        {true, "\r", true, "Yes\r\n"},   {true, "y", true, "Yes\r\n"},
        {true, "xn", false, "No\r\n"},   {true, "\x03", false, ""},  // aborted: the answer is not shown
        {false, "\r", true, "No\r\n"},   {false, "n", true, "No\r\n"},
        {false, "zy", false, "Yes\r\n"}, {false, "\x03", true, ""},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        term.type(c.typed);
        const bool r = c.yes_default ? yesno("Go on") : noyes("Go on");
        EXPECT_EQ(r, c.result) << printable(c.typed);
        const std::string prompt = c.yes_default ? "Go on (Y/n) ? " : "Go on (y/N) ? ";
        EXPECT_EQ(printable(term.output), printable("\x1b[34m\x1b[1m" + prompt + "\x1b[37m" + c.answer));
    }
}

TEST(HotKeys, InterruptedLineIsWrittenAgainInItsAttribute) {
    struct Case {
        const char* key;
    } cases[] = {{"\x10"}, {"\x1e"}, {"\x15"}};
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        // Set directly, so no colour sequence is sent at this point. The redraw must therefore
        // know the attribute the line began with: 0x0E is bright plus yellow, sent as 1 and 33,
        // and the later 0x07 is sent as a reset.
        curatr = 0x0E;  // the line begins in bright yellow
        bputs("Name: ");
        attr(0x07);
        bputs("Jo");
        term.take();
        term.type(std::string(c.key) + "x");
        EXPECT_EQ(getkey(0), 'x');
        // The dialogue or node list in between writes what the (absent) board gives.
        const std::string out = term.take();
        const std::string back = "\n\x1b[1m\x1b[33mName: \x1b[0mJo";
        // The extra byte makes sure that the newline ending the interrupted line and the one that
        // begins the redraw are two different ones.
        ASSERT_GE(out.size(), back.size() + 1);
        EXPECT_EQ(out[0], '\n');
        EXPECT_EQ(printable(out.substr(out.size() - back.size())), printable(back));
        EXPECT_EQ(slcnt, 0);
        EXPECT_EQ(lncntr, 0);
    }
}

// The door draws its screen again after a hot key (a clear screen, whose
// pause lets the caller read the list first). A hot key typed at that pause
// acts too, and its line, the pause, is written back: one key answers it,
// the screen comes back once, and the next key typed goes into the field.
int redraws = 0;
void redraw_for_test() {
    ++redraws;
    cls();
    bputs("[the screen again]\r\n");
}

TEST(HotKeys, HotKeyAtTheRedrawsPauseAndTheFieldGoesOn) {
    for (const char* second : {"\x10", "\x15"}) {
        SCOPED_TRACE(printable(second));
        FakeTerminal term;
        test::colour_caller();
        redraws = 0;
        set_screen_redraw(redraw_for_test);
        term.type_reading("Jo\x15" + test::kReads + second + test::kReads + " " + test::kReads + "hn\r");
        char line[41] = "";
        getstr(line, 40, 0);
        set_screen_redraw(nullptr);
        EXPECT_STREQ(line, "John") << printable(term.output);
        EXPECT_EQ(redraws, 1) << printable(term.output);
    }
}

// With nonodemsg set the three hot keys are returned to the caller as plain keys, and nothing is
// written.
TEST(HotKeys, OffWithNonodemsgAndNeverForTheRing) {
    FakeTerminal term;
    test::colour_caller();
    nonodemsg = 1;
    term.type("\x10\x15\x1e");
    EXPECT_EQ(getkey(0), 0x10);
    EXPECT_EQ(getkey(0), 0x15);
    EXPECT_EQ(getkey(0), 0x1e);
    EXPECT_EQ(term.output, "");
}

TEST(Limits, BellsOncePerGetkeyAfterTheWarningTime) {
    struct Case {
        uint64_t idle_ms;
        size_t bells;
    } cases[] = {{179'000, 0}, {181'000, 5}, {299'000, 5}};
    // The times lie on either side of 180 seconds, where the five bells sound, and 299 seconds is
    // still short of the 300 at which the session ends.
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        term.pause_ms(c.idle_ms);
        term.type("x");
        EXPECT_EQ(getkey(0), 'x');
        EXPECT_EQ(term.output, std::string(c.bells, '\a')) << c.idle_ms;
        // The next read starts its own count.
        term.pause_ms(c.idle_ms);
        term.type("y");
        EXPECT_EQ(getkey(0), 'y');
        // The output is not cleared between the reads, so a second set of bells doubles the total.
        EXPECT_EQ(term.output, std::string(2 * c.bells, '\a'));
    }
}

TEST(Limits, InactivityEndsAtTimeoutWithCodeZero) {
    FakeTerminal term;
    test::colour_caller();
    const uint64_t t0 = term.time_ms;
    EXPECT_EQ(run_to_exit([&] { getkey(0); }), 0);
    // On the last row, cleared first (an ANSI caller).
    EXPECT_EQ(printable(term.output), printable("\a\a\a\a\a\x1b[24;1H\x1b[KInactive too long.\r\n"));
    EXPECT_GE(term.time_ms - t0, 300'000u);
    EXPECT_LT(term.time_ms - t0, 301'000u);
}

TEST(Limits, IgnoredKeysDoNotRestartTheCount) {
    FakeTerminal term;
    test::colour_caller();
    const uint64_t t0 = term.time_ms;
    term.pause_ms(100'000);
    term.type("a");
    term.pause_ms(100'000);
    term.type("b");
    EXPECT_EQ(run_to_exit([] { getkey(MODE_DIGITS); }), 0);
    // The refused keys come at 100 and 200 seconds. If the second one restarted the count, the end
    // would come at about 500 seconds.
    EXPECT_LT(term.time_ms - t0, 301'000u);
    EXPECT_NE(term.output.find("Inactive too long."), std::string::npos);
}

TEST(Limits, TimeUpUnlessSysopOrExempt) {
    struct Case {
        uint8_t level;
        const char* exempt;
        bool time_up;
    } cases[] = {{50, "", true}, {89, "AB\n", true}, {90, "", false}, {50, "AT\n", false}, {50, "t", true}};
    for (const Case& c : cases) {
        FakeTerminal term;
        test::colour_caller();
        user_level = c.level;
        std::snprintf(user_exempt, sizeof user_exempt, "%s", c.exempt);
        timeleft = 60;
        const uint64_t t0 = term.time_ms;
        EXPECT_EQ(run_to_exit([] { getkey(0); }), 0);
        if (c.time_up) {
            EXPECT_EQ(printable(term.output), printable("\x1b[24;1H\x1b[K\x1b[31m\x1b[1mTime's up.\n")) << int(c.level);
            EXPECT_LT(term.time_ms - t0, 62'000u);
        } else {
            EXPECT_EQ(term.output.find("Time's up."), std::string::npos) << int(c.level);
            EXPECT_NE(term.output.find("Inactive too long."), std::string::npos);
        }
    }
}

TEST(Limits, TimeLeftCountsFromTheSessionStart) {
    FakeTerminal term;
    test::colour_caller();
    timeleft = 100;
    // With 99 of the 100 seconds used, one is left. Counting from the getkey call instead would
    // take about 100 seconds and fail the three-second bound.
    starttime = plat::wall_time() - 99;
    term.type("k");
    EXPECT_EQ(getkey(0), 'k');  // a waiting key is read before any check
    const uint64_t t0 = term.time_ms;
    EXPECT_EQ(run_to_exit([] { getkey(0); }), 0);
    EXPECT_LT(term.time_ms - t0, 3'000u);
    EXPECT_NE(term.output.find("Time's up."), std::string::npos);
}

// A hang-up is remembered for the life of the process, so it is tested in a
// child process of its own.
TEST(Limits, CarrierLossEndsSilentlyWithCodeZero) {
    // The block runs in the child, so its verdict has to travel in the exit status: 0 only if the
    // session ended with code 0 and wrote nothing.
    EXPECT_EXIT(
        {
            FakeTerminal term;
            test::colour_caller();
            plat::report_hangup();
            const int code = run_to_exit([] { getkey(0); });
            _exit(code == 0 && term.output.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Mswait, WaitsWholeTicksToTheNextBoundary) {
    struct Case {
        uint16_t ms;
        uint64_t waited;  // from a tick boundary
    } cases[] = {{0, 55},      {10, 55},     {50, 55},       {100, 110},    {500, 495},
                 {2000, 2035}, {5000, 5005}, {30000, 30030}, {60000, 30030}};
    for (const Case& c : cases) {
        FakeTerminal term;
        term.time_ms = 55 * 1000;
        mswait(c.ms);
        EXPECT_EQ(term.time_ms - 55 * 1000, c.waited) << c.ms;
    }
    FakeTerminal term;
    term.time_ms = 55 * 1000 + 40;
    mswait(0);
    EXPECT_EQ(term.time_ms, 55u * 1001);
}

// A break (SIGINT) ends a wait early, on the real clock. In a child process,
// since the signal handlers are process-wide.
TEST(Mswait, BreakEndsTheWaitEarly) {
    // The child passes if the 30-second wait ends within 5 seconds and exactly one more interrupt
    // has been counted since terminal_init.
    EXPECT_EXIT(
        {
            plat::terminal_init();
            const unsigned breaks = plat::interrupt_count();
            const pid_t me = getpid();
            const pid_t sender = fork();
            if (sender == 0) {
                // The delay gives the parent time to enter mswait before the signal comes.
                usleep(100'000);
                // The process id was taken before the fork, so the signal goes to the waiting
                // process and not to the sender.
                kill(me, SIGINT);
                // The sender must leave here, or it would run on into the wait and the checks
                // below as a second copy.
                _exit(0);
            }
            const auto t0 = std::chrono::steady_clock::now();
            mswait(30000);
            const auto waited = std::chrono::steady_clock::now() - t0;
            waitpid(sender, nullptr, 0);
            plat::terminal_restore();
            _exit(waited < std::chrono::seconds(5) && plat::interrupt_count() == breaks + 1 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
