// The sysop's preflight (ckorval --check). Each item is judged by the
// door's own readers (the drop-file parser, the configuration's start-up
// rules, mb_check, the amount rule), with the kit's output sent nowhere, so
// a reader's screen messages never mix into the report.
#include "ckorval/preflight.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "ckorval/amount.h"
#include "ckorval/config_check.h"
#include "ckorval/doorstate.h"
#include "ckorval/initdoor.h"
#include "ckorval/transmit.h"
#include "doorkit/doorvars.h"
#include "doorkit/dropfile.h"
#include "doorkit/nodemsg.h"
#include "doorkit/nodes.h"
#include "mblib/mbcheck.h"
#include "platform/dospath.h"
#include "platform/safefile.h"
#include "platform/terminal.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// What a day can take in the door's directory: DAILY.DBF of 24 records, its
// copy and archive, their addition to QUV_SENT.ZIP and the log records,
// with room to spare.
constexpr unsigned long long kDayBytes = 1024 * 1024;

// Prints one line per verdict as soon as a check reaches it and counts the failures, from which
// run_preflight picks its exit status. The lines go straight to standard output, so the Discard
// sink set for the kit does not swallow them.
class Report {
public:
    void ok(const std::string& item, const std::string& detail) { line("ok  ", item, detail); }
    void fail(const std::string& item, const std::string& what) {
        line("FAIL", item, what);
        // Counts FAIL lines, not items: a check that reports two faults separately adds two, while
        // one that joins its faults into a single line adds one. Notes and ok lines leave the
        // count alone.
        ++faults_;
    }
    void note(const std::string& item, const std::string& what) { line("note", item, what); }
    int faults() const { return faults_; }

private:
    int faults_ = 0;
    static void line(const char* tag, const std::string& item, const std::string& text) {
        std::printf("%s  %s: %s\n", tag, item.c_str(), text.c_str());
    }
};

// The kit's output while its readers run: nowhere.
class Discard : public plat::OutputSink {
public:
    void write(const char*, size_t) override {}
};

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string s;
    // The separator goes in front of a part once something is already in s, so "a" and "b" with ",
    // " give "a, b", one part stands alone and an empty list gives an empty string.
    for (const std::string& p : parts) s += (s.empty() ? "" : sep) + p;
    return s;
}

// stat follows symbolic links, so a link to a regular file passes here, unlike in the checks that
// use lstat. A missing file, a directory or a device gives false.
bool regular(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode); }

// SBBSNNUM as the door takes it: a decimal number, else nothing.
std::string sbbsnnum() {
    const char* env = std::getenv("SBBSNNUM");
    // The text must fit node_number_text together with its terminating zero, so a value as long as
    // that array is refused. Callers take the empty result as "use the drop file's node number".
    if (!env || !*env || std::strlen(env) >= sizeof node_number_text) return "";
    for (const char* p = env; *p; ++p)
        if (*p < '0' || *p > '9') return "";
    return env;
}

// The lines of XTRN.DAT that a session depends on. True when the file could
// be read at all (the host files after it are found through it).
bool check_drop_file(Report& r) {
    const std::string item = "drop file XTRN.DAT";
    const DropFileRead d = read_drop_file_quietly();
    const std::string path = plat::dos_path(std::string(node_dir) + "XTRN.DAT");
    if (!d.opened) {
        r.fail(item, path + " cannot be read - the host writes it into the node directory SBBSNODE names");
        return false;
    }
    // Faults are collected and reported in one FAIL line, so the sysop sees them together. The
    // result is still true in that case: the file was read, and the checks that depend on it can
    // go on.
    std::vector<std::string> bad;
    if (!d.missing.empty()) bad.push_back("missing " + join(d.missing, ", "));
    if (!user_name[0]) bad.push_back("line 1, the user name, is empty");
    if (sys_nodes == 0) bad.push_back("line 7, the number of nodes, is 0");
    if (node_num == 0 || node_num > sys_nodes)
        bad.push_back("line 8, the node number " + std::to_string(node_num) + ", is not 1 to " +
                      std::to_string(sys_nodes) + " (line 7)");
    if (timeleft == 0) bad.push_back("line 9, the time left, is 0: the session would end at once");
    if (!(user_misc & 1)) bad.push_back("line 10, the terminal, is not Y or M: the check is drawn with cursor moves");
    if (user_number == 0) bad.push_back("line 17, the user number, is 0: the receipt is addressed by it");
    const std::string nnum = sbbsnnum();
    // The comparison is of text, not of numbers: SBBSNNUM "03" passes sbbsnnum() as digits but
    // differs from "3" and is reported for node 3. The file names built from it would differ in
    // the same way.
    if (!nnum.empty() && nnum != std::to_string(node_num))
        bad.push_back("SBBSNNUM " + nnum + " is not line 8's node number " + std::to_string(node_num));
    if (!bad.empty()) {
        r.fail(item, path + ": " + join(bad, "; ") + " - the host must write every line as the guide lists them");
        return true;
    }
    r.ok(item, path + ", " + std::to_string(d.lines) + " lines, node " + std::to_string(node_num) + " of " +
                   std::to_string(sys_nodes) + ", user " + std::to_string(user_number));
    if (nnum.empty())
        r.note("SBBSNNUM", "not a number here: the door names AMOUNT.<n> and ABORTED.<n> by line 8's node number");
    return true;
}

void check_node_file(Report& r) {
    const std::string item = "NODE.DAB";
    const std::string path = plat::dos_path(std::string(ctrl_dir) + "NODE.DAB");
    const std::string where = " (control directory, XTRN.DAT line 5: " + std::string(ctrl_dir) + ")";
    // Opening for both reading and writing tests the access the door needs by really asking for
    // it; the descriptor is used for the size alone and then closed.
    const int fd = plat::open_regular(path, O_RDWR);
    if (fd < 0) {
        r.fail(item, path + " cannot be opened for reading and writing: " + std::strerror(errno) + where +
                         " - the host's node records must be there, readable and writable by the door's user");
        return;
    }
    struct stat st;
    // A failed fstat counts as size 0, which the test below turns into a failure for any node.
    const long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    ::close(fd);
    const long long needed = static_cast<long long>(node_num) * static_cast<long long>(NODE_RECORD_LEN);
    // Node n needs n whole records: node 3 needs 45 bytes, and a file of 44 holds 2 records and
    // fails. Node 0 is tested by itself because it would need 0 bytes and pass with any file.
    if (node_num == 0 || size < needed) {
        r.fail(item, path + " holds " + std::to_string(size / NODE_RECORD_LEN) + " node records, not node " +
                         std::to_string(node_num) + "'s - the host keeps one 15-byte record per node");
        return;
    }
    r.ok(item, path + ", " + std::to_string(size / NODE_RECORD_LEN) + " node records, node " +
                   std::to_string(node_num) + "'s among them");
}

// True when NAME.DAT can be read (the user names after it are looked up).
bool check_name_file(Report& r) {
    const std::string item = "NAME.DAT";
    const std::string path = plat::dos_path(std::string(data_dir) + "USER\\NAME.DAT");
    const int len = name_dat_name_length();
    if (len < 0) {
        r.fail(item, path + " cannot be read (data directory, XTRN.DAT line 6: " + data_dir +
                         ") - the host's user names must be there, readable by the door's user");
        return false;
    }
    // The length just read goes into the door's own name_len before the first user name is looked
    // up below.
    name_len = static_cast<uint8_t>(len);
    // username() answers "UNKNOWN USER" for a number it has no name for, and that text is the test
    // here. User number 0 is left out because check_drop_file has already reported it. The result
    // stays true either way, since it tells whether the file could be read, not whether the user
    // exists.
    if (user_number && !std::strcmp(username(user_number), "UNKNOWN USER")) {
        r.fail(item, path + " has no user " + std::to_string(user_number) +
                         " (XTRN.DAT line 17) - the drop file must name a user of the board");
        return true;
    }
    r.ok(item, path + ", user " + std::to_string(user_number) + " is " + username(user_number));
    return true;
}

// Absence is fine for this file; once it is there, it must be both readable and removable.
void check_status_address(Report& r) {
    const std::string item = "INTRSBBS.DAT";
    const std::string path = plat::dos_path(std::string(node_dir) + "INTRSBBS.DAT");
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        r.ok(item, "not there (a host on Linux need not leave it)");
        return;
    }
    // st comes from lstat, so a symbolic link fails here even when it points to a readable file.
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) {
        r.fail(item, path + " is not a readable file - remove it, or have the host write one line there");
        return;
    }
    // Deleting a file takes write permission on its directory, not on the file itself, hence the
    // test of node_dir.
    if (::access(node_dir, W_OK) != 0) {
        r.fail(item, path + " is there but the node directory is not writable - the door deletes it after reading");
        return;
    }
    r.ok(item, path + " is there; the next run reads and deletes it");
}

void check_display_files(Report& r) {
    std::vector<std::string> missing, unreadable;
    int count = 0;
    // The list ends with a null pointer; count ends up as the number of names, for the ok line.
    for (const char* const* name = kDisplayFiles; *name; ++name, ++count) {
        const std::string path = plat::dos_path(*name);
        struct stat st;
        if (!regular(path, &st)) missing.push_back(*name);
        else if (::access(path.c_str(), R_OK) != 0) unreadable.push_back(path);
    }
    const std::string item = "display files";
    // Missing and unreadable files call for different remedies, so they get separate lines, and
    // both can appear in one run.
    if (!missing.empty())
        r.fail(item, "missing " + join(missing, ", ") + " - copy the defaults with: ckorval --init-door .");
    if (!unreadable.empty())
        r.fail(item, "not readable by this user: " + join(unreadable, ", ") +
                         " - chmod them or chown them to the door's user");
    if (missing.empty() && unreadable.empty()) r.ok(item, "all " + std::to_string(count) + " there");
}

// Each fault gets its own FAIL line and counts separately. host_files_read changes the wording of
// the ok line alone, so that it does not claim a lookup that could not be made.
void check_configuration(Report& r, bool host_files_read) {
    const std::string item = "KORVAL.CFG";
    const std::vector<std::string> faults = configuration_faults();
    if (faults.empty()) {
        r.ok(item, std::string("every setting as a session needs it") +
                       (host_files_read ? "" : " (the maintenance user not looked up: NAME.DAT unread)"));
        return;
    }
    for (const std::string& f : faults) r.fail(item, f + " - run the door with /C to mend it");
}

void check_message_base(Report& r) {
    const std::string item = "message base";
    if (!message_base[0]) {
        r.fail(item, "KORVAL.CFG names none - set it with /C");
        return;
    }
    std::vector<std::string> missing, readonly;
    for (const char* ext : {".SHD", ".SDT", ".SID", ".SDA", ".SHA"}) {
        const std::string path = plat::dos_path(std::string(message_base) + ext);
        struct stat st;
        if (!regular(path, &st)) missing.push_back(std::string(message_base) + ext);
        else if (::access(path.c_str(), R_OK | W_OK) != 0) readonly.push_back(path);
    }
    // With three or more of the five files gone, the base is taken as not created and the advice
    // is to create it. With one or two gone, the remaining files are tested for access and
    // mb_check judges the rest.
    if (missing.size() >= 3) {
        r.fail(item, std::string("no base at ") + message_base + " - create it with /C or: ckorval-mb create " +
                         message_base);
        return;
    }
    if (!readonly.empty()) {
        r.fail(item, "not readable and writable by this user: " + join(readonly, ", ") +
                         " - the door posts into it as the door's user");
        return;
    }
    const std::vector<std::string> faults = mb_check(plat::dos_path(message_base));
    if (!faults.empty()) {
        // The first fault is shown in full and the others as a number: three faults give the first
        // followed by "(and 2 more)".
        r.fail(item, std::string(message_base) + " is not consistent: " + faults.front() +
                         (faults.size() > 1 ? " (and " + std::to_string(faults.size() - 1) + " more)" : "") +
                         " - see: ckorval-mb check " + message_base);
        return;
    }
    r.ok(item, std::string(message_base) + " opens and is consistent");
}

void check_door_directory(Report& r) {
    const std::string item = "door's directory";
    char cwd[4096];
    const std::string here = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    // Creating a file in a directory takes both write and search permission on it.
    if (::access(".", W_OK | X_OK) != 0) {
        r.fail(item, here + " is not writable by this user - the door writes the day's files there");
    } else {
        struct statvfs vfs;
        // f_bavail counts the blocks open to ordinary users, in units of f_frsize; the cast comes
        // before the multiplication so the product is formed in 64 bits. 255 blocks of 4096 bytes
        // make 1020 KiB, under the 1024 KiB wanted, and fail. If statvfs itself fails, the free
        // space counts as 0 and the item fails too.
        const unsigned long long free_bytes = ::statvfs(".", &vfs) == 0
                                                  ? static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize
                                                  : 0;
        if (free_bytes < kDayBytes)
            r.fail(item, here + " has " + std::to_string(free_bytes / 1024) + " KiB free, less than a day needs (" +
                             std::to_string(kDayBytes / 1024) + " KiB) - free some space");
        else r.ok(item, here + ", writable, " + std::to_string(free_bytes / (1024 * 1024)) + " MiB free");
    }
    // Root passes read and write tests whatever the mode bits say, so the ok lines above may not
    // hold for the door's user. This is a note and does not change the exit status.
    if (::geteuid() == 0)
        r.note("user",
               "this check runs as root, the callers' doors run as the host's door user: "
               "run it again as that user (runuser -u USER -- ckorval --check)");
}

void check_amount_file(Report& r) {
    const std::string nnum = sbbsnnum();
    // Uses SBBSNNUM when it is a usable number and the drop file's node number otherwise, the rule
    // that check_drop_file's note describes.
    const std::string name = "AMOUNT." + (nnum.empty() ? std::to_string(node_num) : nnum);
    const std::string item = "amount file " + name;
    const std::string path = plat::dos_path(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        r.ok(item, "not there now (the ordering program writes it before each session)");
        return;
    }
    // Room for three lines of 80 characters with their terminators, zeroed beforehand; the amount
    // is the second line, lines[1].
    char lines[3][81] = {};
    if (read_amount_file(name.c_str(), lines) != AmountFile::Read) {
        r.fail(item, path + " is not a readable file - the ordering program must write it");
        return;
    }
    if (!valid_amount(lines[1])) {
        r.fail(item,
               "line 2 is not an amount above 0, at most 9999.99 with at most two decimals - "
               "the ordering program must write one");
        return;
    }
    r.ok(item, std::string("amount ") + lines[1]);
}

void check_transmission_program(Report& r) {
    std::string shown, problem;
    // Fills shown and problem as well as returning the path, so it must run before item is built
    // from shown. An empty problem means the program can be used.
    const std::string program = transmission_program(&shown, &problem);
    const std::string item = "transmission program " + shown;
    if (!problem.empty()) {
        r.fail(item, problem +
                         " - put the service's program there as SEND.EXE (or name it in CKORVAL_SEND), "
                         "a file the door's user may execute");
        return;
    }
    const char* env = std::getenv("CKORVAL_SEND_LIMIT");
    const unsigned limit = send_limit_seconds();
    // Turning the limit back into text and comparing it finds any setting that was not taken
    // exactly as written: no number prints as "10m", so that value fails. An empty variable is
    // treated like an unset one.
    if (env && *env && std::to_string(limit) != env) {
        r.fail(item, std::string("CKORVAL_SEND_LIMIT \"") + env +
                         "\" is not a positive number of seconds, so 900 would be used - give seconds, e.g. 900");
        return;
    }
    r.ok(item, program + ", executable, time limit " + std::to_string(limit) + " s" +
                   (env && *env ? " (CKORVAL_SEND_LIMIT)" : " (the default; CKORVAL_SEND_LIMIT sets it)"));
}

// The files a session or /M would create, spelled as they would be: the
// door's own as the door names them, the host's in the folder's case.
void list_new_files(Report& r) {
    std::vector<std::string> created;
    for (const char* name : {"DAILY.DBF", "sequence.num", "KORVAL.LOG", "STORE.LCK", "OWED.DAT", "OWED.LCK",
                             "QUVSEND.LOG", "QUV_SENT.ZIP"}) {
        struct stat st;
        // lstat counts a dangling symbolic link as present. This list is information: the item is
        // reported as ok whatever it finds.
        if (::lstat(plat::dos_path(name).c_str(), &st) != 0) created.push_back(name);
    }
    const std::string sysop_msgs = plat::dos_path(smsg_path(1));
    struct stat st;
    // Skipped while no data directory is known, since the path would then point nowhere useful.
    // The existence test uses dos_path, the name shown uses dos_new_path.
    if (data_dir[0] && ::lstat(sysop_msgs.c_str(), &st) != 0) created.push_back(plat::dos_new_path(smsg_path(1)));
    r.ok("new files",
         created.empty() ? "none: every file the door writes is there" : "would be created as " + join(created, ", "));
}

}  // namespace

int run_preflight() {
    Report r;
    Discard quiet;
    plat::set_output(&quiet);
    const bool drop = check_drop_file(r);
    bool names = false;
    // The node, name and address files lie in directories the drop file leads to, so they are
    // skipped when it cannot be read; names then stays false. The checks after this block run
    // regardless, so one run shows as much as it can.
    if (drop) {
        check_node_file(r);
        names = check_name_file(r);
        check_status_address(r);
    }
    check_display_files(r);
    check_configuration(r, names);
    if (message_base[0]) check_message_base(r);
    check_door_directory(r);
    check_amount_file(r);
    check_transmission_program(r);
    list_new_files(r);
    // Must come before the return: quiet is a local object, and the kit would otherwise keep a
    // pointer to it after it is gone.
    plat::set_output(nullptr);
    if (r.faults() == 0) {
        std::printf("A caller's session and /M would work here.\n");
        return 0;
    }
    // One fault reads "1 problem: ... until it is mended", two read "2 problems: ... until they
    // are mended".
    std::printf("%d problem%s: a caller's session or /M would not work until %s mended.\n", r.faults(),
                r.faults() == 1 ? "" : "s", r.faults() == 1 ? "it is" : "they are");
    return 1;
}
