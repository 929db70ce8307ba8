// Shared file access: opens under DOS share modes, existence and size. Paths are DOS-style names, resolved
// case-insensitively on the Linux file system (platform/dospath.h).
#pragma once
#include <cstdint>

// The access word of nopen.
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

// Opens path with the access word and the DOS share mode it implies
// (O_KIT_DENYNONE shares with all; read only denies other writers; any
// other access denies everyone), retrying for about two seconds while
// another opener's share mode is in the way. Only a regular file is opened,
// never blocking on a FIFO. Result: a file descriptor, or -1.
int nopen(const char* path, uint16_t access);
// True when a regular file whose name does not begin with "." (hidden)
// matches path (wildcards allowed).
bool fexist(const char* path);
// Size in bytes of the first file fexist would find, or -1 when none.
long flength(const char* path);
