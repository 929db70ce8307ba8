// The line editor.
#pragma once
#include <cstdint>

uint16_t getstr(char* str, int limit, uint16_t mode);
void redrwstr(const char* str, int i, int l, uint16_t mode);
uint8_t stripattr(char* str);
