// The system calls a post costs, counted by the kernel: the posting runs in
// a child process that this test traces with ptrace, from one marker call
// to the next. Every open, lock, read and write of the five base files
// counts, so a change that brings back per-component path look-ups, lock
// calls per share byte or whole-map reads shows here.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "ckorval/config.h"
#include "ckorval/forward.h"
#include "ckorval/post.h"
#include "tests/ckorval/forward_fixture.h"

namespace {

// The marker: a call that nothing else in the posting makes.
long marker() { return ::syscall(SYS_getppid); }

// Runs work() in a traced child and returns the number of system calls it
// made between the two markers around it, or -1 when the child could not
// be traced or work() failed.
long count_syscalls(const std::function<bool()>& work) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
        ::raise(SIGSTOP);
        marker();
        const bool ok = work();
        marker();
        ::_exit(ok ? 0 : 1);  // no exit handlers: nothing of the parent's runs twice
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return -1;
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long calls = 0;
    int markers = 0;
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) break;
        if (::waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, sizeof info, &info) <= 0) continue;
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        if (info.entry.nr == SYS_getppid) ++markers;
        else if (markers == 1) ++calls;
    }
    if (!WIFEXITED(status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WEXITSTATUS(status) == 0 && markers == 2 ? calls : -1;
}

// Posts into a base that already holds some messages, in reuse and direct
// mode. Opening the five base files under their share modes (a status,
// an open, the taking and the test of the share bytes, a close), the
// header lock, the status, both allocations, the writes and the six
// fsyncs that make the message last before the status counts it (the
// text, the index, both maps, the header; then the status) come to 59
// calls a post in reuse mode here and 41 in direct mode. (This board's
// configuration names its folder in capitals, as a DOS-style setting on a
// lower-case host does: the door's existence test and each open first
// check that the folder as spelled has not appeared; spelled as on disk, a
// post costs 53 and 37.) A post that took a call per share byte or per path
// component cost about 140, one with an open guard around the share test
// and stdio making streams of raw descriptors about 85.
TEST(PostMessage, SystemCallsPerPost) {
    constexpr int kPosts = 20;
    constexpr long kMostPerPost = 62;
    for (uint16_t flags : {uint16_t{0}, uint16_t{2}}) {
        SCOPED_TRACE(flags ? "direct" : "reuse");
        fwdtest::Board b(false, flags);
        std::snprintf(mb_file, sizeof mb_file, "%s", message_base_path().c_str());
        msg_text text;
        text.clear();
        text.repeat('x', 700);
        const post_fields f{"To", name_key("To"), "From", 0, "Subj", name_key("Subj")};
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(post_message(text, f));
        const long calls = count_syscalls([&] {
            for (int i = 0; i < kPosts; ++i)
                if (!post_message(text, f)) return false;
            return true;
        });
        ASSERT_GT(calls, 0) << "the posting child could not be traced or failed";
        EXPECT_LE(calls / kPosts, kMostPerPost) << calls << " calls for " << kPosts << " posts";
        EXPECT_EQ(fwdtest::read_base(b.base).size(), 5u + kPosts);  // the child posted into the same files
    }
}

}  // namespace
