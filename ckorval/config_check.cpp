// The start-up check of KORVAL.CFG for a caller's session and for /M.
#include "ckorval/config_check.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/sendrun.h"
#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/nodemsg.h"
#include "doorkit/nodes.h"
#include "doorkit/output.h"
#include "platform/dospath.h"
#include "platform/safefile.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

constexpr const char* kCfgName = "KORVAL.CFG";

// A setting as the sysop should read it: control bytes shown as '?'.
std::string shown(const char* value) {
    std::string s;
    for (const char* p = value; *p; ++p) s += std::isprint(static_cast<unsigned char>(*p)) ? *p : '?';
    return s;
}

// The number must be the one load_configure_stream uses in its switch, where lines count from 1.
// If a setting moves to another line of the file, the numbers passed here move with it.
std::string line_fault(int line, const std::string& what) {
    return std::string(kCfgName) + " line " + std::to_string(line) + ": " + what;
}

bool letters_or_digits(const char* s) {
    // The loop alone would pass an empty string. A file that ends early, or a blank first line,
    // leaves mer_id empty, so this test is what reports it.
    if (!*s) return false;
    for (const char* p = s; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p))) return false;
    return true;
}

// Compares the whole string, so an empty option, "t" and "Y" all fail. The loader keeps just the
// first character of the line: "TRUE" in the file arrives here as "T" and passes.
bool t_or_f(const char* s) { return !std::strcmp(s, "T") || !std::strcmp(s, "F"); }

// Opens the file only when it is a regular one, so a FIFO or a folder in
// its place never blocks or misleads the door. Empty on success.
std::string load_file() {
    const int fd = plat::open_regular(plat::dos_path(kCfgName), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::string(kCfgName) + " is missing from the door's directory (run the door with /C to write it)";
        if (errno == EISDIR || errno == ENXIO) return std::string(kCfgName) + " is not a regular file";
        return std::string(kCfgName) + " cannot be opened: " + std::strerror(errno);
    }
    FILE* fp = ::fdopen(fd, "r");
    if (!fp) {
        ::close(fd);
        return std::string(kCfgName) + " cannot be read";
    }
    const bool read = load_configure_stream(fp);
    // After fdopen succeeds the stream owns fd, so fclose closes both. The direct close above
    // belongs to the branch where no stream was made.
    std::fclose(fp);
    // The settings may be half filled at this point, so the caller must not test them. A file that
    // is merely short counts as read: its missing settings stay empty or 0 and are caught by the
    // tests that follow.
    if (!read) return std::string(kCfgName) + " cannot be read";
    return {};
}

// The same notice, one line per fault, for the sysop's message file.
std::string sysop_notice(const std::vector<std::string>& faults) {
    char first[160];
    kit::snprintf(first, sizeof first, "^Ar^AhCKORVAL on node %u turned away %s: the door is not set up.\r\n"_a,
                  node_num, user_name);
    std::string s = first;
    for (const std::string& f : faults) s += "^Aw"_a + f + "\r\n";
    s += "^AwRun the door with /C in its directory to mend the configuration.\r\n^An"_a;
    return s;
}

}  // namespace

std::string merchant_id_fault(const char* id) {
    if (letters_or_digits(id)) return {};
    return "the merchant ID \"" + shown(id) + "\" is not 1 to 5 letters or digits";
}

std::string check_option_fault(const char* name, const char* option) {
    if (t_or_f(option)) return {};
    return std::string("the check ") + name + " option \"" + shown(option) + "\" is not T or F";
}

std::string maint_user_fault(int user) {
    if (user <= 0) return "the maintenance user number " + std::to_string(user) + " names no user";
    if (!std::strcmp(username(static_cast<unsigned>(user)), "UNKNOWN USER"))
        return "the maintenance user " + std::to_string(user) + " is not in " +
               plat::shown_path(std::string(data_dir) + "USER\\NAME.DAT");
    return {};
}

std::string message_base_fault(const char* path) {
    if (message_base_overlong()) return "the message base path is longer than 80 characters";
    if (!path[0]) return "the message base path is empty";
    return {};
}

std::vector<std::string> configuration_faults() {
    std::vector<std::string> faults;
    if (std::string fault = load_file(); !fault.empty()) {
        faults.push_back(fault);
        return faults;
    }
    const std::pair<int, std::string> rules[] = {
        {1, merchant_id_fault(mer_id)},
        {6, check_option_fault("guarantee", ck_guar)},
        {7, check_option_fault("verify", ck_verify)},
        {8, maint_user_fault(maint_user)},
        {9, message_base_fault(message_base)},
    };
    for (const auto& [line, fault] : rules)
        if (!fault.empty()) faults.push_back(line_fault(line, fault));
    return faults;
}

void require_configure() {
    const std::vector<std::string> faults = configuration_faults();
    if (faults.empty()) return;
    if (process) refuse_run_configuration(faults);
    cls();
    bputs("\r\n^Ay^AhThis check payment door is not set up yet.\r\n"_a);
    bputs("^AwThe sysop has been told.  Please try again later.\r\n^An"_a);
    putsmsg(1, sysop_notice(faults).c_str());
    kit::pause();
    aborted_user(OnAbort::KeepSequence);
}
