// DOS-style names on a Linux file system. The host and the door name files
// as DOS did: backslashes, any case ("DATA\\USER\\NAME.DAT"), while a host on
// Linux spells them its own way ("data/user/name.dat").
#pragma once
#include <sys/stat.h>

#include <string>
#include <string_view>

namespace plat {

// Turns backslashes into slashes and resolves each component that does not
// exist in the spelling given by a case-insensitive match in its directory.
// A component with no match (a file to be created) keeps the spelling given,
// as do the components after it.
std::string dos_path(std::string_view name);

// stat(2) of the file a DOS-style name names: the name as spelled is
// tried first (one call where it exists; while its folder as spelled does
// not exist, the name in the folder found for it before), and only then
// looked up without regard to case. False when there is no such file.
bool dos_stat(std::string_view name, struct stat* st);

// Where a DOS-style name would be, if not as spelled: in the folder this
// thread found before for its folder (spelled in another case), while the
// folder as spelled does not exist. One lstat; the file itself is not
// looked at. False when no such folder is known.
bool dos_known_path(std::string_view name, std::string* path);

// The name of a file that may have to be created in a folder of the host,
// which spells its names its own way: dos_path, and when the file does not
// exist yet, the name as its folder spells its names: beside a file of the
// same stem in that file's case (next to mail.shd, MAIL.SDA is mail.sda), in
// a folder whose names are all lower case in lower case (an empty folder
// goes by its own name), otherwise as given.
// The door's own (current) directory keeps the names as given. Every
// creation in a host folder goes through here.
std::string dos_new_path(std::string_view name);

// The same for a name whose last component may be a pattern (* and ?):
// directories are resolved, the pattern is returned as given.
std::string dos_dir_of_pattern(std::string_view name, std::string* pattern);

// True when s matches the DOS-style pattern p, without regard to case.
bool dos_match(std::string_view p, std::string_view s);

// A path as a notice shows it to the sysop: "/" between its parts, as the
// door's file system spells them, where the DOS form has a backslash.
std::string shown_path(std::string_view name);

}  // namespace plat
