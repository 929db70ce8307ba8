#include "tests/support/dbf_reader.h"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/process.h"

namespace test {
namespace {

// Every value of every record parsed; the count, or the reader's
// complaint, is written to the second argument's file.
constexpr const char* kReader = R"(
import sys, dbfread
try:
    n = 0
    for r in dbfread.DBF(sys.argv[1], encoding='cp437', char_decode_errors='strict'):
        n += 1
    result, code = str(n), 0
except Exception as e:
    result, code = '%s: %s' % (type(e).__name__, e), 1
with open(sys.argv[2], 'w') as out:
    out.write(result)
sys.exit(code)
)";

}  // namespace

int dbfread_records(const std::string& path, std::string* why) {
    char tmpl[] = "/tmp/ckorval-dbfread-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) return -1;
    ::close(fd);
    const int code = plat::run_program({"/usr/bin/python3", "-c", kReader, path, tmpl});
    std::ifstream f(tmpl);
    std::stringstream ss;
    ss << f.rdbuf();
    ::unlink(tmpl);
    if (code == 0) return std::stoi(ss.str());
    if (why) *why = code < 0 ? "python3 cannot be run" : ss.str().empty() ? "python3-dbfread is missing" : ss.str();
    return -1;
}

}  // namespace test
