/*
 * Writes the lines of QUVSEND.LOG and reads them back to tell what became of a day. Both
 * directions share one layout: send_log_text() builds it for append_send_log(), and apply_line()
 * builds the same head to recognise a record. recorded_days() feeds the log through from the top,
 * so the last record of a digest decides.
 */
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

// The record a line gives one of the days asked about, by the digest that
// ends its bracketed value ("ARCHIVE DIGEST").
void apply_line(const std::string& line, const std::vector<std::string>& digests, std::vector<DayRecord>* records) {
    for (const char* tag : {kSending, kSent, kSendFailed}) {
        const std::string head = send_log_text(tag, "");
        // The head is compared up to and including the bracket, 28 characters, so "Sent" never
        // matches a "Sending" line, and lines with other tags change nothing.
        if (line.rfind(head.substr(0, head.size() - 1), 0) != 0) continue;
        const size_t close = line.find(']', head.size() - 1);
        if (close == std::string::npos) return;
        const std::string value = line.substr(head.size() - 1, close - (head.size() - 1));
        const size_t blank = value.rfind(' ');
        const std::string digest = blank == std::string::npos ? value : value.substr(blank + 1);
        // Comparing pointers is enough, since tag is a copy of one of these constants. Send Failed
        // gives None, which replaces an earlier Sending.
        const DayRecord record = tag == kSending ? DayRecord::Sending
                                 : tag == kSent  ? DayRecord::Sent
                                                 : DayRecord::None;
        for (size_t i = 0; i < digests.size(); ++i)
            if (digests[i] == digest) (*records)[i] = record;
        return;
    }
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
    // A newly created log also needs its directory entry on the disk, hence the folder sync. After
    // false the line may still be there, in part or unsynced.
    if (ok && durable) ok = plat::sys().fsync(fd) == 0 && plat::sync_folder_of(plat::dos_path(kSendLog));
    ::close(fd);
    return ok;
}

bool log_send_record(const char* tag, const std::string& value, bool durable) {
    return append_send_log(send_log_text(tag, value), durable);
}

bool recorded_days(const std::vector<std::string>& digests, std::vector<DayRecord>* records) {
    records->assign(digests.size(), DayRecord::None);
    const int fd = plat::open_regular(plat::dos_path(kSendLog), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // With no log yet, every record stays None and the answer is still true.
    if (fd < 0) return errno == ENOENT;
    // Read in pieces: the log grows by a few lines a day and is never held whole.
    std::string line;
    bool skipping = false;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // The records may be partly filled by now and must not be used.
            return false;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                if (!skipping) apply_line(line, digests, records);
                line.clear();
                skipping = false;
            } else if (!skipping) {
                line += buf[i];
                // A line of 512 characters still counts; the 513th starts the skipping, which
                // lasts until the next LF.
                skipping = line.size() > kLongestLine;
            }
        }
    }
    // The last line may lack its LF; an empty one matches no tag.
    if (!skipping) apply_line(line, digests, records);
    ::close(fd);
    return true;
}
