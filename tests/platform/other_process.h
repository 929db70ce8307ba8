// Another node's process for share-mode and lock tests: a forked child that
// opens (and perhaps locks) a file, holds it until told to let go, then
// closes it. Each step is confirmed through a pipe, so a test knows exactly
// when the other process holds the file and when it has closed it.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

namespace test {

class OtherProcess {
public:
    // open_fn runs in the child and returns a descriptor (or -1). It may
    // also take locks on it.
    explicit OtherProcess(const std::function<int()>& open_fn) {
        int up[2], down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            const int fd = open_fn();
            tell(up[1], fd >= 0 ? 'o' : 'e');
            char c;
            while (::read(down[0], &c, 1) < 0 && errno == EINTR) {}
            if (fd >= 0) ::close(fd);
            tell(up[1], 'c');
            ::_exit(0);
        }
        ::close(up[1]);
        ::close(down[0]);
        from_ = up[0];
        to_ = down[1];
        opened_ = hear() == 'o';
    }

    ~OtherProcess() {
        release();
        ::close(from_);
        ::close(to_);
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }

    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    // Whether the child's open succeeded.
    bool opened() const { return opened_; }

    // Makes the child close its descriptor; returns once it has.
    void release() {
        if (released_) return;
        released_ = true;
        tell(to_, 'x');
        hear();
    }

private:
    static void tell(int fd, char c) {
        while (::write(fd, &c, 1) < 0 && errno == EINTR) {}
    }
    char hear() {
        char c = 0;
        while (::read(from_, &c, 1) < 0 && errno == EINTR) {}
        return c;
    }

    pid_t pid_ = -1;
    int from_ = -1, to_ = -1;
    bool opened_ = false;
    bool released_ = false;
};

}  // namespace test
