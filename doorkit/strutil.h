// Small text and number helpers of the kit.
#pragma once
#include <cstdint>

// Cuts str at its first TAB and drops trailing spaces and control bytes.
void truncsp(char* str);
// Writes value in decimal with commas between groups of three digits
// ("1,234,567") into dest. Result: dest.
char* ultoac(uint32_t value, char* dest);
// The value of the hexadecimal digits of str before its first space.
uint32_t ahtoul(const char* str);
