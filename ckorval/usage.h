// The door's own information switches, --help and --version, answered
// before anything of a session starts.
#pragma once

// When an argument is --help (or -h) or --version, prints the answer on
// standard output and returns true; the program then ends with code 0.
bool print_usage_or_version(int argc, char** argv);

// The texts, for tests.
const char* usage_text();
const char* version_text();
