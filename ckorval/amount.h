// The amount file, the caller's abort and the closing screen.
#pragma once
#include <cstdint>
void get_amount();
[[noreturn]] void aborted_user(int16_t flag);
void display_close();
