// A door that takes no notice of a hang-up: it ignores SIGHUP and never
// touches its terminal again, so only a kill ends it early. It ends by
// itself after a minute, so that nothing is left behind.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main() {
    signal(SIGHUP, SIG_IGN);
    std::printf("A door whose hang-ups are ignored\r\n");
    std::fflush(stdout);
    for (int i = 0; i < 60; ++i) sleep(1);
    return 0;
}
