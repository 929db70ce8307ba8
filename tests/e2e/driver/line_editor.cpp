// A bare door that only asks for lines, for end-to-end runs of the line
// editor in a pseudo-terminal: line_editor LIMIT MODE takes lines with
// getstr(LIMIT, MODE) one after another until the line "quit".
#include <cstdlib>
#include <cstring>

#include "doorkit/doorvars.h"
#include "doorkit/editor.h"
#include "doorkit/sessionend.h"
#include "platform/process.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
    const int limit = argc > 1 ? std::atoi(argv[1]) : 40;
    const auto mode = static_cast<uint16_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 0);
    user_misc = 3;    // colour ANSI
    user_level = 90;  // no time limit
    plat::terminal_init();
    int code = 0;
    try {
        char line[81];
        do {
            line[0] = 0;
            getstr(line, limit, mode);
        } while (std::strcmp(line, "quit") != 0);
    } catch (const kit::SessionEnd& end) {
        code = kit::exit_code(end.cause);  // a hang-up or a limit
    }
    plat::exit_program(code);
}
