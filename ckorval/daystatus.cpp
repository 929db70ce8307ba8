/*
 * Gathers a report on the day from the door's files and prints it as text or JSON. read_day_status
 * fills one DayStatus from the transaction file, the ends of the two logs, the owed-message count
 * and a probe of the store lock. status_text and status_json work from that structure alone, so
 * both forms show the same facts. The log parsers take plain strings and depend on the exact
 * layout of the lines, so a change to how the logs are written must be matched here.
 */
#include "ckorval/daystatus.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/datelog.h"
#include "ckorval/dbf.h"
#include "ckorval/owed.h"
#include "ckorval/record.h"
#include "platform/dospath.h"
#include "platform/lock.h"
#include "platform/safefile.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// The logs are read from their end, at most this much: enough for the day's
// 24 log records and many runs, and bounded whatever the files have grown to.
constexpr off_t kTailBytes = 256 * 1024;

// The last kTailBytes of a door file; "" when it cannot be read.
std::string read_tail(const char* name) {
    const int fd = plat::open_regular(plat::dos_path(name), O_RDONLY);
    if (fd < 0) return "";
    struct stat st;
    std::string s;
    if (::fstat(fd, &st) == 0) {
        // A log of 300 KiB is read from byte 45056, so the first line of the result may be the end
        // of a longer one.
        const off_t from = st.st_size > kTailBytes ? st.st_size - kTailBytes : 0;
        s.resize(static_cast<size_t>(st.st_size - from));
        const ssize_t got = ::pread(fd, s.data(), s.size(), from);
        s.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
    ::close(fd);
    return s;
}

// The amount text of a check ("25.00", "25.5", "25") in cents; -1 when it is
// not one.
long long cents_of(const char* text, size_t cap) {
    // Works in whole numbers to avoid rounding. "25.5" gives whole 25 and cents 5 with one
    // decimal, so cents becomes 50 and the result 2550. The field needs no terminator, as cap
    // bounds the loop, and reading stops at the first space. A third decimal, a second point or a
    // sign gives -1.
    long long whole = 0, cents = 0;
    int decimals = -1;
    size_t i = 0;
    for (; i < cap && text[i] && text[i] != ' '; ++i) {
        const char c = text[i];
        if (c == '.' && decimals < 0) {
            // From here on decimals is 0 or more, which sends later digits to cents.
            decimals = 0;
        } else if (c >= '0' && c <= '9' && decimals < 0 && whole < 1'000'000) {
            // The limit is tested before the digit is added, so seven digits pass (9999999) and an
            // eighth is refused, long before an overflow.
            whole = whole * 10 + (c - '0');
        } else if (c >= '0' && c <= '9' && decimals >= 0 && decimals < 2) {
            cents = cents * 10 + (c - '0');
            ++decimals;
        } else {
            return -1;
        }
    }
    if (i == 0) return -1;
    if (decimals == 1) cents *= 10;
    return whole * 100 + cents;
}

// A line for the sysop's screen: control bytes (an escape among them) as "?".
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Blank lines are dropped and a last line without a line end is kept, so callers may take
        // each entry to be non-empty.
        std::string line = text.substr(at, end - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// A QUVSEND.LOG line's tag (before its padding of dashes) and its bracketed
// text; a line of another form is all tag.
constexpr size_t kBracketColumn = 27;
// "Start Time" followed by 17 dashes puts the bracket at column 27 and gives the tag "Start Time".
std::string tag_of(const std::string& line) {
    if (line.size() <= kBracketColumn || line[kBracketColumn] != '[') return line;
    std::string tag = line.substr(0, kBracketColumn);
    while (!tag.empty() && tag.back() == '-') tag.pop_back();
    return tag;
}
std::string text_of(const std::string& line) {
    if (line.size() <= kBracketColumn || line[kBracketColumn] != '[') return "";
    // The last bracket is taken, so a "]" inside the text survives. A line cut off before its
    // closing bracket yields all that is there.
    const size_t close = line.rfind(']');
    return close == std::string::npos || close <= kBracketColumn
               ? line.substr(kBracketColumn + 1)
               : line.substr(kBracketColumn + 1, close - kBracketColumn - 1);
}

// "Mon Jan 03 1994 02:05 pm", as timestr writes it.
bool looks_like_time(const std::string& s) {
    // The length is tested first, which keeps the fixed positions inside the string. Only the
    // separators and the am/pm ending are checked, not the names or digits.
    return s.size() == 24 && s[3] == ' ' && s[7] == ' ' && s[10] == ' ' && s[15] == ' ' && s[18] == ':' &&
           (s.compare(22, 2, "am") == 0 || s.compare(22, 2, "pm") == 0);
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Expects an amount of zero or more: 2550 gives "25.50" and 5 gives "0.05".
std::string money(long long cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", cents / 100, cents % 100);
    return buf;
}

bool store_lock_held() {
    // Opened without O_CREAT, so asking for the status never creates the lock file; one that is
    // missing or cannot be opened counts as free.
    const int fd = ::open(plat::dos_path("STORE.LCK").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = plat::locked_elsewhere(fd, 0, 1);
    ::close(fd);
    return held;
}

}  // namespace

void last_run_from_send_log(const std::string& log, DayStatus* s) {
    // The lines a run writes on its way to the program and after a
    // transmission the service took; any other line tells why a run failed.
    const auto opens = [](const std::string& tag) { return tag == "Start Time" || tag == "Sending"; };
    const auto sent = [](const std::string& tag) {
        return tag == "Transactions Sent" || tag == "End Time" || tag == "Sent" || tag == "Already Sent";
    };
    const std::vector<std::string> lines = lines_of(log);
    s->run_logged = !lines.empty();
    s->run_lines.clear();
    s->run_time.clear();
    s->run_result.clear();
    if (lines.empty()) return;
    // A run begins with its opening lines, or, for a run that ended before
    // it got so far, with the first line after a run that sent.
    size_t start = 0;
    std::string prev;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string tag = tag_of(lines[i]);
        // With the tags Start Time, Sending, Sent, End Time and then an error line, the error
        // follows a sent tag and so starts a run of its own. Sending straight after Start Time
        // does not, because both are opening lines.
        if ((opens(tag) && !opens(prev)) || (sent(prev) && !sent(tag) && !opens(tag))) start = i;
        prev = tag;
    }
    bool failed = false, delivered = false;
    for (size_t i = start; i < lines.size(); ++i) {
        const std::string tag = tag_of(lines[i]);
        failed = failed || (!opens(tag) && !sent(tag));
        delivered = delivered || sent(tag);
        s->run_lines.push_back(printable(lines[i]));
        if (s->run_time.empty() && looks_like_time(text_of(lines[i]))) s->run_time = printable(text_of(lines[i]));
    }
    // One unexpected line outweighs a delivery in the same run. A run with opening lines only,
    // perhaps still under way, has no outcome.
    s->run_result = failed ? "failed" : delivered ? "sent" : "no outcome recorded";
}

std::string nth_last_log_time(const std::string& log, int count) {
    static const std::string kHeading = "Placed the following order on :\x01y";
    std::vector<size_t> at;
    for (size_t p = log.find(kHeading); p != std::string::npos; p = log.find(kHeading, p + 1)) at.push_back(p);
    // Counting back from the end finds the day's first check: with 40 headings and 3 checks, entry
    // 37 is used. This relies on one log record for each stored check. With too few headings the
    // result is empty rather than an older day's time.
    if (count <= 0 || static_cast<size_t>(count) > at.size()) return "";
    const size_t from = at[at.size() - static_cast<size_t>(count)] + kHeading.size();
    const size_t end = log.find('\r', from);
    return printable(log.substr(from, (end == std::string::npos ? log.size() : end) - from));
}

DayStatus read_day_status() {
    DayStatus s;
    const ::Day day = load_dbf();
    if (day.found == DbfLoad::Loaded) {
        s.day = DayStatus::Day::Loaded;
        s.checks = static_cast<int>(day.records.size());
        for (const trans_rec& r : day.records) {
            // An amount that cannot be read gives -1 and adds nothing to the total, though its
            // check is still counted.
            const long long c = cents_of(r.ck_amnt, sizeof r.ck_amnt);
            if (c > 0) s.total_cents += c;
        }
    } else if (day.found != DbfLoad::NotFound) {
        s.day = DayStatus::Day::Damaged;
    }
    // -1 marks the room left as unknown, which status_json turns into null; three stored checks
    // leave 21.
    s.left = s.day == DayStatus::Day::Damaged ? -1 : kMaxTrans - s.checks;
    if (s.checks > 0) s.first_check = nth_last_log_time(read_tail("KORVAL.LOG"), s.checks);
    s.owed = owed_message_count();
    last_run_from_send_log(read_tail("QUVSEND.LOG"), &s);
    // A run whose lines carry no time: when the log last changed.
    struct stat st;
    if (s.run_logged && s.run_time.empty() && ::stat(plat::dos_path("QUVSEND.LOG").c_str(), &st) == 0) {
        time_t t = st.st_mtime;
        s.run_time = std::string(timestr(&t)) + " (the log's last change)";
    }
    s.store_locked = store_lock_held();
    return s;
}

std::string status_text(const DayStatus& s) {
    std::string t;
    if (s.day == DayStatus::Day::Damaged) {
        t += "Day: DAILY.DBF is damaged or cannot be read - nothing of the day can be counted\n";
    } else {
        t += "Day: " + std::to_string(s.checks) + (s.checks == 1 ? " check" : " checks") + " stored, total $" +
             money(s.total_cents) + ", " + std::to_string(s.left) + " left before the day is full\n";
    }
    if (s.checks > 0) t += "First check: " + (s.first_check.empty() ? "not found in KORVAL.LOG" : s.first_check) + "\n";
    t += "Owed to the message base: " +
         (s.owed < 0 ? std::string("unknown: OWED.DAT cannot be read")
                     : std::to_string(s.owed) + (s.owed == 1 ? " message" : " messages")) +
         "\n";
    if (!s.run_logged) {
        t += "Last /M run: none logged in QUVSEND.LOG\n";
    } else {
        t += "Last /M run: " + (s.run_time.empty() ? std::string("time not logged") : s.run_time) + ", " +
             s.run_result + "\n";
        for (const std::string& l : s.run_lines) t += "  " + l + "\n";
    }
    t += std::string("Store lock: ") +
         (s.store_locked ? "held by another process (a store or /M is running)" : "free") + "\n";
    return t;
}

std::string status_json(const DayStatus& s) {
    // Unknown values become null, so a reader can tell them from a real 0. The total is a string,
    // which keeps its two decimals.
    const char* day = s.day == DayStatus::Day::Loaded    ? "loaded"
                      : s.day == DayStatus::Day::Damaged ? "damaged"
                                                         : "none";
    std::string j = "{\"day\":" + json_string(day) + ",\"checks\":" + std::to_string(s.checks) +
                    ",\"total\":" + json_string(money(s.total_cents)) +
                    ",\"left\":" + (s.left < 0 ? std::string("null") : std::to_string(s.left)) +
                    ",\"first_check\":" + (s.first_check.empty() ? "null" : json_string(s.first_check)) +
                    ",\"owed_messages\":" + (s.owed < 0 ? "null" : std::to_string(s.owed)) + ",\"last_run\":";
    if (!s.run_logged) {
        j += "null";
    } else {
        j += "{\"time\":" + (s.run_time.empty() ? std::string("null") : json_string(s.run_time)) +
             ",\"result\":" + json_string(s.run_result) + ",\"lines\":[";
        for (size_t i = 0; i < s.run_lines.size(); ++i) j += (i ? "," : "") + json_string(s.run_lines[i]);
        j += "]}";
    }
    j += std::string(",\"store_locked\":") + (s.store_locked ? "true" : "false") + "}\n";
    return j;
}

int run_status(bool json) {
    const DayStatus s = read_day_status();
    std::fputs((json ? status_json(s) : status_text(s)).c_str(), stdout);
    // Only a damaged or unreadable day gives 1; a missing file, a failed last run or a held lock
    // still gives 0.
    return s.day == DayStatus::Day::Damaged ? 1 : 0;
}
