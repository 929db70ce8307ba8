// board serve: the sample board answers telnet callers, one node each.
#pragma once
#include <string>

namespace board {

// argv holds DIR and the options; tools_dir the built door. The exit code.
int serve(int argc, char** argv, const std::string& tools_dir);

}  // namespace board
