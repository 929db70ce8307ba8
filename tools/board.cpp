// The sample board: lays out a bulletin-board host's files in a directory
// and starts the door there exactly as a host would.
//
// Options may stand before or after DIR.
//
//   board init DIR [--reset] [--lower]
//                               lay out what is missing of a sample board in DIR;
//                               --reset puts every sample file back, --lower
//                               spells the host's tree in lower case
//   board run DIR [options] [door switches]
//        --node N               the node to run on (default 1)
//        --utf8 | --cp437       code page 437 output as UTF-8 or as it is; by
//                               default UTF-8 when the locale's character set is
//   board serve DIR [options]   answer telnet callers, one node each (board_serve.cpp)
//   board passwd DIR NAME       set a user's password for board serve (telnet_passwd.cpp)
//   board keydump               show the bytes each key of this terminal sends
//
// Layout of a board:
//   DIR/door/      the door's directory: display files, KORVAL.CFG, AMOUNT.<n>,
//                  SEND.EXE (the sample transmission program)
//   DIR/node<n>/   node directories with the drop file XTRN.DAT
//   DIR/ctrl/      NODE.DAB
//   DIR/data/      USER/NAME.DAT, MSGS/, the e-mail base MAIL.*
//   DIR/outbox/    where the sample transmission program delivers archives
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/dospath.h"
#include "platform/share.h"
#include "tools/board_layout.h"
#if CKORVAL_TELNET
#include "tools/board_serve.h"
#include "tools/telnet_passwd.h"
#endif

namespace fs = std::filesystem;

namespace {

std::string self_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    return fs::path(buf).parent_path().string();
}

constexpr const char* kUsage =
    "usage: board init DIR [--reset] [--lower]\n"
    "       board run DIR [--node N] [--utf8 | --cp437] [/C | /M | /V]\n"
    "       board serve DIR [--port N] [--address A] [--nodes K] [--demo]\n"
    "             [--utf8 | --cp437] [--grace S] [--door P] [--stall S]\n"
    "             [--login-idle S] [--login-time S] [--per-address N]\n"
    "             [--time-left S] [--input-rate B] [--env NAME=VALUE]...\n"
    "       board passwd DIR NAME\n"
    "       board keydump\n"
    "Options may stand before or after DIR.\n";

// A wrong use: the usage once on standard error.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Asked for: the usage once on standard output.
int help() {
    std::fputs(kUsage, stdout);
    return 0;
}

bool asks_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) return true;
    return false;
}

// The locale's character set as the C library picks it: LC_ALL, then
// LC_CTYPE, then LANG, the first that is set and not empty.
bool locale_is_utf8() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (!v || !*v) continue;
        std::string s = v;
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

int init(int argc, char** argv) {
    board::Layout how;
    std::string dir;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--reset") how.reset = true;
        else if (a == "--lower") how.lower = true;
        else if (a.rfind("--", 0) == 0 || !dir.empty()) return usage();
        else dir = a;
    }
    if (dir.empty()) return usage();
    std::string err;
    if (!board::lay_out(fs::absolute(dir).string(), self_dir(), &err, how)) {
        std::fprintf(stderr, "board: %s\n", err.c_str());
        return 1;
    }
    std::printf("Sample board laid out in %s\n", dir.c_str());
    return 0;
}

// The first argument that is not an option is the board's directory; the
// others are the door's switches.
int run(int argc, char** argv) {
    std::string dir;
    int node = 1;
    bool utf8 = locale_is_utf8();
    std::vector<std::string> args{self_dir() + "/ckorval"};
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--node") {
            if (i + 1 >= argc) return usage();
            node = std::atoi(argv[++i]);
        } else if (a == "--utf8") {
            utf8 = true;
        } else if (a == "--cp437") {
            utf8 = false;
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else if (dir.empty()) {
            dir = fs::absolute(a).string();
        } else {
            args.push_back(a);
        }
    }
    if (dir.empty()) return usage();
    const std::string node_dir = dir + "/node" + std::to_string(node) + "/";
    if (!fs::exists(plat::dos_path(node_dir + "XTRN.DAT"))) {
        std::fprintf(stderr, "board: %s has no node %d (run 'board init %s' first)\n", dir.c_str(), node, dir.c_str());
        return 1;
    }
    const std::string nodedab = plat::dos_path(dir + "/ctrl/NODE.DAB");
    board::mark_node(nodedab, node, true, board::kCallerUser);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir((dir + "/door").c_str()) != 0) _exit(126);
        setenv("SBBSNODE", node_dir.c_str(), 1);
        setenv("SBBSNNUM", std::to_string(node).c_str(), 1);
        if (utf8) setenv("CKORVAL_UTF8", "1", 1);
        else unsetenv("CKORVAL_UTF8");
        std::vector<char*> cargs;
        for (std::string& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execv(cargs[0], cargs.data());
        std::perror(cargs[0]);
        _exit(127);
    }
    // A hang-up of the terminal reaches the door too, which ends as after a
    // lost carrier; the board outlives it, so the node is freed whatever
    // ended the session.
    std::signal(SIGHUP, SIG_IGN);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = 1 << 8;
            break;
        }
    }
    board::mark_node(nodedab, node, false, 0);
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
    std::printf("\r\n[board] the door ended with exit code %d\r\n", code);
    return code;
}

// Shows what each key sends, to debug a caller's terminal. Two q in a row end it.
int keydump() {
    termios saved, raw;
    if (tcgetattr(0, &saved) != 0) {
        std::fprintf(stderr, "board keydump: standard input is no terminal\n");
        return 1;
    }
    raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
    std::printf("Press keys; qq ends.\r\n");
    std::fflush(stdout);
    int last = 0;
    for (;;) {
        unsigned char c;
        if (read(0, &c, 1) != 1) break;
        std::printf("%3u 0x%02X %s\r\n", c, c, c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)).c_str() : "");
        std::fflush(stdout);
        if (c == 'q' && last == 'q') break;
        last = c;
    }
    tcsetattr(0, TCSANOW, &saved);
    return 0;
}

// The subcommands; each takes the whole argument vector (argv[1] is its name).
struct Command {
    const char* name;
    int (*fn)(int argc, char** argv);
};
const Command kCommands[] = {
    {"init", init},
    {"run", run},
#if CKORVAL_TELNET
    {"serve", [](int argc, char** argv) { return board::serve(argc - 2, argv + 2, self_dir()); }},
    {"passwd", board::passwd_command},
#else
    {"serve",
     [](int, char**) {
         std::fprintf(stderr, "board: built without libtelnet (Debian libtelnet-dev): no serve\n");
         return 1;
     }},
#endif
    {"keydump", [](int argc, char**) { return argc == 2 ? keydump() : usage(); }},
};

}  // namespace

int main(int argc, char** argv) {
    if (asks_help(argc, argv)) return help();
    if (argc < 2) return usage();
    for (const Command& c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.fn(argc, argv);
    return usage();
}
