// A door that takes no notice of a hang-up: it ignores SIGHUP and never
// reads its terminal, so only a kill ends it early. It tells its window
// size at the start and at each change (SIGWINCH), and ends by itself
// after a minute, so that nothing is left behind.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace {

volatile sig_atomic_t resized = 0;

void on_winch(int) { resized = 1; }

void tell_window() {
    winsize ws{};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
    std::printf("window %ux%u\r\n", ws.ws_row, ws.ws_col);
    std::fflush(stdout);
}

}  // namespace

int main() {
    signal(SIGHUP, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    sigaction(SIGWINCH, &sa, nullptr);
    std::printf("A door whose hang-ups are ignored\r\n");
    tell_window();
    for (int i = 0; i < 60; ++i) {
        sleep(1);  // a window change ends the sleep early
        if (resized) {
            resized = 0;
            tell_window();
        }
    }
    return 0;
}
