// Shared file access and file helpers. Paths are DOS-style names, resolved
// case-insensitively on the Linux file system (platform/dospath.h).
#pragma once
#include <cstdint>

constexpr uint16_t O_KIT_READ = 0x0001;
constexpr uint16_t O_KIT_WRITE = 0x0002;
constexpr uint16_t O_KIT_RDWR = 0x0004;
constexpr uint16_t O_KIT_DENYNONE = 0x0040;
constexpr uint16_t O_KIT_CREAT = 0x0100;
constexpr uint16_t O_KIT_TRUNC = 0x0200;
constexpr uint16_t O_KIT_EXCL = 0x0400;
constexpr uint16_t O_KIT_APPEND = 0x0800;
// Not a DOS access bit: the door's own file written in place; a symbolic
// link in its place is refused rather than followed out of the directory.
constexpr uint16_t O_KIT_NOLINK = 0x1000;

// Opens a file under the share mode the access word implies, retrying for
// about two seconds while another process holds it in a conflicting mode.
// Only a regular file is opened, never blocking on a FIFO. A handle, or -1.
int nopen(const char* path, uint16_t access);
bool fexist(const char* path);
long flength(const char* path);
void printfile(char* path);
void truncsp(char* str);
char* ultoac(uint32_t value, char* dest);
uint32_t ahtoul(const char* str);
