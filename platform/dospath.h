// DOS-style names on a Linux file system. The host and the door name files
// as DOS did: backslashes, any case ("DATA\\USER\\NAME.DAT"), while a host on
// Linux spells them its own way ("data/user/name.dat").
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Turns backslashes into slashes and resolves each component that does not
// exist in the spelling given by a case-insensitive match in its directory.
// A component with no match (a file to be created) keeps the spelling given,
// as do the components after it.
std::string dos_path(std::string_view name);

// The same for a name whose last component may be a pattern (* and ?):
// directories are resolved, the pattern is returned as given.
std::string dos_dir_of_pattern(std::string_view name, std::string* pattern);

// True when s matches the DOS-style pattern p, without regard to case.
bool dos_match(std::string_view p, std::string_view s);

}  // namespace plat
