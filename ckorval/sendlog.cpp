#include "ckorval/sendlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "doorkit/files.h"
#include "platform/dospath.h"
#include "platform/safefile.h"
#include "platform/sysio.h"

namespace {

constexpr const char* kSendLog = "QUVSEND.LOG";
constexpr size_t kBracketColumn = 27;  // 0-based: column 28
// A line longer than this is no record of ours; the rest of it is skipped.
constexpr size_t kLongestLine = 512;

constexpr const char* kSending = "Sending";
constexpr const char* kSent = "Sent";
constexpr const char* kSendFailed = "Send Failed";

// The state a line gives the day, or none when it does not name it.
bool apply_line(const std::string& line, const std::string& day, DayRecord* state) {
    for (const char* tag : {kSending, kSent, kSendFailed}) {
        if (line.rfind(send_log_text(tag, day), 0) != 0) continue;
        *state = tag == kSending ? DayRecord::Sending : tag == kSent ? DayRecord::Sent : DayRecord::None;
        return true;
    }
    return false;
}

}  // namespace

std::string send_log_text(const char* tag, const std::string& value) {
    std::string text = tag;
    if (text.size() < kBracketColumn) text.append(kBracketColumn - text.size(), '-');
    return text + "[" + value + "]";
}

bool append_send_log(const std::string& text, bool durable) {
    const std::string line = text + " \r\n";
    int fd = nopen(kSendLog, O_KIT_WRITE | O_KIT_CREAT | O_KIT_APPEND | O_KIT_NOLINK);
    if (fd < 0) return false;
    bool ok = plat::write_all(fd, line.data(), line.size());
    if (ok && durable) ok = plat::sys().fsync(fd) == 0 && plat::sync_folder_of(plat::dos_path(kSendLog));
    ::close(fd);
    return ok;
}

bool log_send_record(const char* tag, const std::string& value, bool durable) {
    return append_send_log(send_log_text(tag, value), durable);
}

DayRecord recorded_day(const std::string& day) {
    const int fd = plat::open_regular(plat::dos_path(kSendLog), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? DayRecord::None : DayRecord::Unreadable;
    // Read in pieces: the log grows by a few lines a day and is never held whole.
    DayRecord state = DayRecord::None;
    std::string line;
    bool skipping = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return DayRecord::Unreadable;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (!skipping) apply_line(line, day, &state);
                line.clear();
                skipping = false;
            } else if (!skipping) {
                line += buf[i];
                skipping = line.size() > kLongestLine;
            }
        }
    }
    if (!skipping) apply_line(line, day, &state);
    ::close(fd);
    return state;
}
