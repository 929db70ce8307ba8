// The message base that /C names: whether one is there, and making one.
#pragma once
#include <string>

// True when a base is at path (a DOS-style name without extension): its
// .SHD, under any case of the name, is a regular file.
bool message_base_exists(const char* path);

// Creates an empty base in reuse mode at path with the library's create
// call. Its files are spelled in the case of the folder's names (mail.shd
// in a folder of lower-case names, MAIL.SHD among capitals), as typed when
// the folder gives no hint. Empty on success, else the reason in words.
std::string create_message_base(const char* path);
