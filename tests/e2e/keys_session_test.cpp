// The real door in a pseudo-terminal with the keys of today's terminals:
// cursor keys at the one-key questions, DEL as Backspace, amounts with a
// decimal point, the order of screen and standard error output, signals
// from the first moment, a megabyte pasted into a field, and pastes full of
// Enter that the door refuses again and again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

#include "tests/ckorval/check_expect.h"
#include "tests/support/e2e_board.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/session_script.h"

namespace {

using test::answer;
using test::E2EBoard;
using test::expect_value;
using test::PtySession;

const std::string kUp = "\x1b[A";
const std::string kLeft = "\x1b[D";

void fields_to_amount(PtySession& s, const std::string& name) {
    answer(s, "Do you authorize", "Y");
    answer(s, "Do you have a check", "Y");
    answer(s, "Which account type", "C");
    answer(s, "Type your first name", name);
    for (const char* prompt : {"If the account is in two names", "Type the street address", "Type the city printed",
                               "Type the code, as ON", "Type the postal code", "Type it with the area code"})
        answer(s, prompt, "\r");
    answer(s, "Type the number printed in the top right", "1234\r");
    answer(s, "symbols at the bottom left", "12345-678\r");
    answer(s, "The digits after the routing number", "99887766\r");
}

// The door is still waiting at the prompt on the screen: nothing was taken.
void still_waiting(PtySession& s, const std::string& prompt) {
    s.settle(300);
    EXPECT_TRUE(s.running());
    EXPECT_NE(s.find_row(prompt), 0) << s.screen();
}

TEST(KeysSession, CursorKeysChangeNothingAtTheQuestions) {
    E2EBoard board;
    auto s = board.start();
    fields_to_amount(*s, "\r");
    ASSERT_TRUE(s->wait_text("Type a number to change it")) << s->screen();
    s->settle(100);
    s->type(kUp + "\x1bOA" + kLeft);  // Up, as "A" would abandon; Left
    still_waiting(*s, "Type a number to change it");
    s->type("S");
    ASSERT_TRUE(s->wait_text("Which one (D, S or A)?")) << s->screen();
    s->settle(100);
    s->type(kLeft + kUp + "\x1b[1;5D");  // Left, as "D" would pick the licence
    still_waiting(*s, "Which one (D, S or A)?");
    EXPECT_EQ(s->find_row("Type it after the province code"), 0) << s->screen();
    s->type("S");
    answer(*s, "Type its nine digits", "123456789\r");
    answer(*s, "Thank you, your check has been accepted", "x");
    EXPECT_EQ(s->wait_exit(20000), 0) << s->screen();
    EXPECT_FALSE(board.exists("door/ABORTED.1"));
}

TEST(KeysSession, TypoMendedWithDelAndAnAmountWithCents) {
    E2EBoard board;
    board.write("door/AMOUNT.1", "One year membership\r\n25.00\r\nY\r\n");
    auto s = board.start();
    fields_to_amount(*s,
                     "Pettr\x7f\x7f"
                     "er Parker\r");
    answer(*s, "The amount of your order", "35.50\r");
    ASSERT_TRUE(s->wait_text("Type a number to change it")) << s->screen();
    s->settle(300);
    expect_value(*s, 2, 2, "Peter Parker");
    expect_value(*s, 6, 61, "35.50");
    expect_value(*s, 8, 3, "35 Dollars and 50/100s");
    s->type("S");
    answer(*s, "Which one (D, S or A)?", "D");
    answer(*s, "Type it after the province code", "1234567\r");
    answer(*s, "Thank you, your check has been accepted", "x");
    EXPECT_EQ(s->wait_exit(20000), 0) << s->screen();

    const std::string dbf = board.read("door/DAILY.DBF");
    EXPECT_NE(dbf.find("Peter"), std::string::npos);
    EXPECT_EQ(dbf.find("Pettr"), std::string::npos);
    EXPECT_NE(dbf.find("  35.50"), std::string::npos);
    // The screen output written before each "Opening" line came before it.
    const std::string& raw = s->raw();
    const size_t forwarding = raw.find("Forwarding your purchase information");
    const size_t opening = raw.find("Opening ");
    ASSERT_NE(opening, std::string::npos);
    EXPECT_LT(forwarding, opening);
    EXPECT_LT(raw.find("Forwarding your receipt"), raw.rfind("Opening "));
    // On the caller's terminal the line ends as the screen's lines do.
    EXPECT_EQ(raw.substr(raw.find('\n', opening) - 1, 2), "\r\n");
}

// A Ctrl-C or a hang-up that comes before the door could take it (here held
// back until it runs) is taken as at any other moment: the Ctrl-C changes
// nothing, the hang-up ends the session as a hang-up at the first question
// does.
TEST(KeysSession, SignalsFromTheFirstMoment) {
    struct Case {
        int sig;
    } cases[] = {{SIGINT}, {SIGHUP}};
    E2EBoard board;
    int hangup_code;
    {
        auto s = board.start();
        ASSERT_TRUE(s->wait_text("Do you authorize")) << s->screen();
        s->hangup();
        hangup_code = s->wait_exit(5000);
    }
    for (const Case& c : cases) {
        sigset_t block, old;
        sigemptyset(&block);
        sigaddset(&block, c.sig);
        sigprocmask(SIG_BLOCK, &block, &old);
        auto s = board.start();  // the door starts with the signal blocked
        kill(s->pid(), c.sig);   // and pending before its first instruction
        sigprocmask(SIG_SETMASK, &old, nullptr);
        if (c.sig == SIGINT) {
            answer(*s, "Do you authorize", "N");
            answer(*s, "Your check has been cancelled", "x");
            EXPECT_EQ(s->wait_exit(5000), 1) << s->screen();
        } else {
            EXPECT_EQ(s->wait_exit(5000), hangup_code) << s->screen();
        }
    }
}

// A caller who knows the form types ahead through the fields in one go:
// nothing is refused, so nothing typed is dropped.
TEST(KeysSession, GoodAnswersTypedAheadAreAllTaken) {
    E2EBoard board;
    auto s = board.start();
    answer(*s, "Do you authorize", "Y");
    answer(*s, "Do you have a check", "Y");
    answer(*s, "Which account type", "C");
    answer(*s, "Type your first name",
           "Peter Parker\r\r\r\r\r\r\r"
           "1234\r12345-678\r99887766\r");
    ASSERT_TRUE(s->wait_text("Type a number to change it")) << s->screen();
    s->settle(300);
    expect_value(*s, 2, 2, "Peter Parker");
    expect_value(*s, 10, 18, "99887766");
    s->hangup();
    s->wait_exit(5000);
}

// The paste's CPU limit: a small share of a second (the door before
// bursts were bounded took 19 s), more under the sanitizers' instrumentation.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kPasteCpuNs = 900'000'000;
#else
constexpr uint64_t kPasteCpuNs = 300'000'000;
#endif

uint64_t cpu_ns(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t ns = 0;
    f >> ns;
    return ns;
}

// A megabyte of hot keys, ESC, NUL, letters and key sequences pasted into
// a field costs well under a second of CPU and brings back far less than
// it sent; the field then works as before. With other callers on the
// board the first Ctrl-P opens the node-message dialogue, and the paste
// goes on into its message field.
TEST(KeysSession, MegabytePastedIntoAField) {
    struct Case {
        bool others_online;
        std::string back;  // the keys that leave what the paste opened
    } cases[] = {{false, ""}, {true, "\x18\r"}};
    for (const Case& c : cases) {
        E2EBoard board;
        if (c.others_online) board.both_nodes_in_use();
        auto s = board.start();
        answer(*s, "Do you authorize", "Y");
        answer(*s, "Do you have a check", "Y");
        answer(*s, "Which account type", "C");
        ASSERT_TRUE(s->wait_text("Type your first name")) << s->screen();
        s->settle(200);
        const std::string unit = std::string(
            "\x15\x10\x1b\x00"
            "ab\x1b[A\x1b[3~\x15\x15\x1b\x1b",
            18);
        std::string paste;
        while (paste.size() < (1u << 20)) paste += unit;
        const uint64_t cpu0 = cpu_ns(s->pid());
        const size_t out0 = s->raw().size();
        s->type(paste);
        s->settle(500);
        const uint64_t cpu = cpu_ns(s->pid()) - cpu0;
        const size_t out = s->raw().size() - out0;
        EXPECT_LT(cpu, kPasteCpuNs) << "CPU ns for the paste";
        EXPECT_LT(out, paste.size() / 10) << "bytes sent back for the paste";
        std::printf("1 MiB paste%s: %.1f ms CPU, %zu bytes of output\n", c.others_online ? " (dialogue)" : "",
                    static_cast<double>(cpu) / 1e6, out);
        s->type(c.back);
        s->settle(300);
        s->type("\x18Peter Parker\r");
        ASSERT_TRUE(s->wait_text("If the account is in two names")) << s->screen();
        // The dialogue's lines scroll the check away; without it the check stands.
        if (!c.others_online) expect_value(*s, 2, 2, "Peter Parker");
    }
}

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

// Hot keys typed apart in time, as a person types them, each act at once
// (well before the ten seconds of an idle wait); keys that arrive together
// are one burst and act once.
TEST(KeysSession, HotKeysTypedApartEachActAndABurstOnce) {
    E2EBoard board;
    board.both_nodes_in_use();
    auto s = board.start();
    answer(*s, "Do you authorize", "Y");
    answer(*s, "Do you have a check", "Y");
    // At a question before the check, where the line is written back after
    // each interruption (on the check a pause follows, for reading the list
    // before the check is drawn again).
    ASSERT_TRUE(s->wait_text("Which account type")) << s->screen();
    s->settle(300);
    const std::string listed = "Node  1: ";  // only the node list shows this node
    const std::string asked = "uit [2]: ";
    auto shows = [&](const std::string& piece, size_t times) {
        return s->wait_for([&] { return count_of(s->raw(), piece) >= times; }, 3000);
    };
    struct Step {
        std::string keys;
        size_t lists, dialogues;  // how many of each there are then
    } steps[] = {
        {"\x15", 1, 0},
        {"\x15", 2, 0},
        {"\x10", 2, 1},
        {"Q", 2, 1},
        {"\x10", 2, 2},
        {"Q", 2, 2},
        {"\x15", 3, 2},
        {"\x10", 3, 3},
        {"Q", 3, 3},
        {"\x15\x15\x15", 4, 3},
        {"\x10\x10\x10", 4, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(test::printable(step.keys));
        s->settle(1000);  // the caller reads what came, then types
        s->type(step.keys);
        EXPECT_TRUE(shows(listed, step.lists) && shows(asked, step.dialogues)) << s->screen();
        s->settle(500);
        EXPECT_EQ(count_of(s->raw(), listed), step.lists) << s->screen();
        EXPECT_EQ(count_of(s->raw(), asked), step.dialogues) << s->screen();
    }
    s->hangup();
    s->wait_exit(5000);
}

// After the node list or the node-message dialogue the check is drawn
// again whole, with everything filled in so far, and the caller goes on
// typing in the field where they were, its text as it was.
TEST(KeysSession, CheckDrawnAgainAfterTheNodeListAndTheDialogue) {
    E2EBoard board;
    board.both_nodes_in_use();
    auto s = board.start();
    answer(*s, "Do you authorize", "Y");
    answer(*s, "Do you have a check", "Y");
    answer(*s, "Which account type", "C");
    answer(*s, "Type your first name", "Peter Parker\r");
    answer(*s, "If the account is in two names", "\r");
    answer(*s, "Type the street address", "\r");
    ASSERT_TRUE(s->wait_text("Type the city printed")) << s->screen();
    s->settle(200);
    s->type("Mont");
    ASSERT_TRUE(s->wait_for([&] { return s->row(5).find("Mont") != std::string::npos; })) << s->screen();
    s->settle(200);
    const int field_row = s->cursor_row(), field_col = s->cursor_col();
    struct Case {
        const char* what;
        std::string open, leave;  // the hot key, and the keys that end what it opened
    } cases[] = {{"node list", "\x15", ""}, {"node-message dialogue", "\x10", "Q"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s->settle(800);
        s->type(c.open);
        ASSERT_TRUE(s->wait_text("Node  2: ", 3000)) << s->screen();
        s->settle(300);
        s->type(c.leave);
        // A pause, to read the list, before the check comes back.
        ASSERT_TRUE(s->wait_text("[Hit a key]", 3000)) << s->screen();
        s->settle(200);
        s->type(" ");
        ASSERT_TRUE(s->wait_for([&] { return s->find_row("Node  2: ") == 0; }, 3000)) << s->screen();
        s->settle(300);
        expect_value(*s, 2, 2, "Peter Parker");
        expect_value(*s, 4, 2, "12 Main Street");
        EXPECT_NE(s->find_row("Type the city printed"), 0) << s->screen();
        EXPECT_EQ(s->cursor_row(), field_row) << s->screen();
        EXPECT_EQ(s->cursor_col(), field_col) << s->screen();
        EXPECT_EQ(s->row(5).substr(1, 4), "Mont") << s->screen();
    }
    s->type("real\r");
    ASSERT_TRUE(s->wait_text("Type the code, as ON")) << s->screen();
    s->settle(200);
    expect_value(*s, 5, 2, "Montreal, ");
    s->hangup();
    s->wait_exit(5000);
}

uint64_t reaped_children_cpu_ns() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    auto ns = [](const timeval& t) { return static_cast<uint64_t>(t.tv_sec) * 1'000'000'000u + t.tv_usec * 1000u; };
    return ns(u.ru_utime) + ns(u.ru_stime);
}

// The CPU the door used since it had used cpu0, also when it has ended and
// been reaped meanwhile: then its whole time is among the reaped children's.
uint64_t cpu_ns_since(pid_t pid, uint64_t cpu0, uint64_t children0) {
    return cpu_ns(pid) + (reaped_children_cpu_ns() - children0) - cpu0;
}

// A paste full of Enter at the address field: each refused answer shows its
// error and waits, and the keys that had arrived before that error was on
// the screen are dropped, so the paste answers few of its own errors. The
// cost stays well under a second of CPU and under four times the paste in
// output. Where the paste leaves the door depends on where each drop cut
// it: waiting at a field, a pause or a question, or (a routing number
// refused three times) ended through the abort path.
TEST(KeysSession, PasteFullOfEnterAnswersFewOfItsErrors) {
    auto repeat = [](const std::string& unit, size_t times) {
        std::string r;
        for (size_t i = 0; i < times; ++i) r += unit;
        return r;
    };
    struct Case {
        const char* name;
        std::string paste;
    } cases[] = {
        {"\"1\\r\" x 50,000", repeat("1\r", 50'000)},          {"\"1\\r\" x 512 Ki (1 MiB)", repeat("1\r", 512 * 1024)},
        {"\"\\r\" x 100,000", repeat("\r", 100'000)},          {"Ctrl-C x 100,000", repeat("\x03", 100'000)},
        {"mix", repeat("1\r\x03\r\x15 9\x10\x1b[A\r", 8'000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        E2EBoard board;
        auto s = board.start();
        answer(*s, "Do you authorize", "Y");
        answer(*s, "Do you have a check", "Y");
        answer(*s, "Which account type", "C");
        answer(*s, "Type your first name", "\r");
        answer(*s, "If the account is in two names", "\r");
        ASSERT_TRUE(s->wait_text("Type the street address")) << s->screen();
        s->settle(200);
        const uint64_t cpu0 = cpu_ns(s->pid());
        const uint64_t children0 = reaped_children_cpu_ns();
        const size_t out0 = s->raw().size();
        s->type(c.paste);
        s->settle(500);
        const uint64_t cpu = cpu_ns_since(s->pid(), cpu0, children0);
        const size_t out = s->raw().size() - out0;
        const bool running = s->running();
        EXPECT_LT(cpu, kPasteCpuNs) << "CPU ns for the paste";
        EXPECT_LT(out, 4 * c.paste.size()) << "bytes sent back for the paste";
        std::printf("%s pasted (%zu bytes): %.1f ms CPU, %zu bytes of output%s\n", c.name, c.paste.size(),
                    static_cast<double>(cpu) / 1e6, out, running ? "" : ", ended by the abort path");
        if (running) {
            s->hangup();
            EXPECT_GE(s->wait_exit(5000), 0);
        } else {
            EXPECT_EQ(s->wait_exit(1000), 1) << s->screen();
            EXPECT_TRUE(board.exists("door/ABORTED.1"));
        }
    }
}

}  // namespace
