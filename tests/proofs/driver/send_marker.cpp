// A transmission program for the power-loss proof of /M: notes how far the
// recording of the door's file changes had come when it was started (the
// size of the record, appended to a file of marks), then delivers the
// archive as the sample program does, by running it in its place.
//   CKORVAL_MARK=MARKS:RECORD:PROGRAM   the file of marks, the record, and
//                                       the program run with the arguments
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* spec = std::getenv("CKORVAL_MARK");
    if (!spec || argc < 1) return 255;
    const std::string s(spec);
    const size_t a = s.find(':'), b = s.find(':', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) return 255;
    const std::string marks = s.substr(0, a), record = s.substr(a + 1, b - a - 1), program = s.substr(b + 1);
    struct stat st;
    if (::stat(record.c_str(), &st) != 0) return 255;
    if (FILE* f = std::fopen(marks.c_str(), "a")) {
        std::fprintf(f, "%lld\n", static_cast<long long>(st.st_size));
        std::fclose(f);
    } else {
        return 255;
    }
    argv[0] = const_cast<char*>(program.c_str());
    ::execv(program.c_str(), argv);
    return 255;
}
