// The transmission run (/M).
#pragma once
#include <cstdint>
int16_t send_to_quv();
