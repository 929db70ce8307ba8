// Purchase information, the caller's receipt and the transmission report.
#pragma once
#include <cstdint>
int16_t forward_to_sub();
int16_t forward_to_sysop();
