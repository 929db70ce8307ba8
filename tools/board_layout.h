// The files of a sample board; used by the board tool and by the
// end-to-end tests, which run the door on boards laid out the same way.
#pragma once
#include <cstdint>
#include <string>

namespace board {

constexpr uint16_t kSysopUser = 1;
constexpr uint16_t kCallerUser = 2;
constexpr int kNodes = 2;

// Lays out a board in dir (created when missing); tools_dir holds the
// built programs (the sample transmission program among them). Existing
// transaction files are left alone.
bool lay_out(const std::string& dir, const std::string& tools_dir, std::string* error);

}  // namespace board
