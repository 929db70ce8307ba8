// DAILY.DBF read back by an independent dBASE reader: Debian's
// python3-dbfread with its stock field parsers, as the service's own tools
// would read the day.
#pragma once
#include <string>

namespace test {

// The number of records the reader reads from the file, or -1 when it
// cannot read them all; *why (when given) gets its complaint.
int dbfread_records(const std::string& path, std::string* why = nullptr);

}  // namespace test
