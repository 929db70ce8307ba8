/*
 * Handles the switches that end the program without a session, ahead of the door's own start.
 * run_sysop_switch() looks for --check, --status and --init-door first and returns their exit
 * code; only when none is given does it act on --refuse-root, so that switch does not affect them.
 */
#include "ckorval/sysop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "ckorval/daystatus.h"
#include "ckorval/initdoor.h"
#include "ckorval/preflight.h"
#include "doorkit/doorvars.h"

namespace {

bool is_mode_switch(const char* a) { return !strcasecmp(a, "/C") || !strcasecmp(a, "/M") || !strcasecmp(a, "/V"); }

// The first argument after argv[skip] that is neither a switch nor an option.
const char* operand(int argc, char** argv, int skip) {
    for (int i = 1; i < argc; ++i)
        if (i != skip && argv[i][0] && std::strncmp(argv[i], "--", 2) != 0 && !is_mode_switch(argv[i])) return argv[i];
    return nullptr;
}

// --check: the node directory as a session takes it, SBBSNODE first, else
// the one given on the command line.
int check(int argc, char** argv, int at) {
    const char* env = std::getenv("SBBSNODE");
    // An empty SBBSNODE counts as unset. The operand search skips the --check argument itself.
    const char* dir = env && *env ? env : operand(argc, argv, at);
    if (!dir) {
        std::fprintf(stderr,
                     "usage: %s --check [node directory]\n"
                     "  the node directory, holding XTRN.DAT, comes from SBBSNODE or the command line\n",
                     argv[0]);
        return 1;
    }
    // The size is one less than the buffer's, which keeps a byte free for the separator appended
    // below. dir is never empty here, so len - 1 is a valid index.
    std::snprintf(node_dir, sizeof node_dir - 1, "%s", dir);
    const size_t len = std::strlen(node_dir);
    if (node_dir[len - 1] != '\\' && node_dir[len - 1] != '/') std::strcat(node_dir, "\\");
    return run_preflight();
}

}  // namespace

int run_sysop_switch(int* argc, char** argv) {
    bool json = false;
    // Looked for beforehand, so --json may stand on either side of --status.
    for (int i = 1; i < *argc; ++i) json = json || !std::strcmp(argv[i], "--json");
    for (int i = 1; i < *argc; ++i) {
        if (!std::strcmp(argv[i], "--check")) return check(*argc, argv, i);
        if (!std::strcmp(argv[i], "--status")) return run_status(json);
        if (!std::strcmp(argv[i], "--init-door")) {
            if (i + 1 >= *argc) {
                std::fprintf(stderr, "usage: %s --init-door DIR\n", argv[0]);
                return 1;
            }
            return init_door(argv[i + 1]);
        }
    }
    for (int i = 1; i < *argc; ++i) {
        if (std::strcmp(argv[i], "--refuse-root") != 0) continue;
        if (::geteuid() == 0) {
            std::fprintf(stderr,
                         "ckorval: refusing to run as root: files it creates would be root's and the "
                         "callers' doors could not use them. Run it as the board's door user (a drop-in "
                         "with User=), or leave --refuse-root out to allow root.\n");
            return 1;
        }
        // The shift also moves the null pointer that ends argv, so the shortened list stays
        // terminated.
        for (int j = i; j < *argc; ++j) argv[j] = argv[j + 1];
        --*argc;
        // The next argument now stands at this index and must be looked at too: "door
        // --refuse-root /M" becomes "door /M", with argc going from 3 to 2.
        --i;
    }
    return -1;
}
