/*
 * Lays out a sample board on disk and updates the per-node records that show whether a node is
 * busy. lay_out creates the directories first, then writes the files through Tree, which settles
 * both the spelling of a name and whether an existing file may be replaced. The drop files come
 * from drop_file, which fills a DropValues for a caller and lets drop_file_lines put the values in
 * order. mark_node works apart from the layout, changing one 15-byte record in place under a lock.
 */
#include "tools/board_layout.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "mblib/mblib.h"
#include "platform/dospath.h"
#include "platform/share.h"

namespace fs = std::filesystem;

namespace board {

const Caller& sample_caller(int node) {
    static const Caller callers[kNodes] = {
        {"John Caller", kCallerUser, "416-555-1234", "12 Main Street", "Toronto, ON", "M5V 2T6"},
        {"Mary Smith", 3, "514-555-9876", "4 Rue Sainte", "Montreal, QC", "H2X 1Y4"},
    };
    // Nodes count from 1 and wrap round: node 1 gives index 0, node kNodes + 1 gives index 0
    // again, and zero or a negative node also gets the first caller.
    return callers[(node > 0 ? node - 1 : 0) % kNodes];
}

const char* const kSampleOrder = "One year membership\r\n25.00\r\nN\r\n";

// The control and data directories are given relative to the node
// directory, as hosts do.
std::vector<std::string> drop_file_lines(const DropValues& v) {
    return {
        v.user_name,
        v.sys_name,
        "The Sysop",
        "The Guru",
        v.ctrl,
        v.data,
        std::to_string(v.nodes),
        std::to_string(v.node),
        std::to_string(v.time_left),
        std::string(1, v.term.kind),
        std::to_string(v.term.rows),
        "1000",
        std::to_string(v.level),
        "0",
        "01/02/70",
        "M",
        std::to_string(v.user_number),
        v.phone,
        "0",
        "0",
        "0",
        "38400",
        "N",
        "N",
        "ATZ",
        "",
        "",
        "ATDT",
        "ATH1",
        "ATA",
        "0",
        "0",
        "ABC",
        "",
        v.exempt,
        "",
        "7FFFFFFF",
        v.address,
        v.location,
        v.zipcode,
        "",
        "",
        "0",
        v.realname,
    };
}

// Fields not set here, such as the system name, the directories and the level, keep the defaults
// of DropValues.
std::string drop_file(const Caller& c, int node, int nodes, Terminal term, int time_left) {
    DropValues v;
    v.user_name = v.realname = c.name;
    v.nodes = nodes;
    v.node = node;
    v.time_left = time_left;
    v.term = term;
    v.user_number = c.number;
    v.phone = c.phone;
    v.address = c.address;
    v.location = c.location;
    v.zipcode = c.zip;
    std::string s;
    for (const std::string& l : drop_file_lines(v)) s += l + "\r\n";
    return s;
}

// The node counts from 1, so node 2 has its record at byte 15. A table that cannot be opened is
// left alone without a message, and the caller carries on.
void mark_node(const std::string& nodedab, int node, bool in_use, uint16_t user) {
    int fd = plat::share_open(nodedab, O_RDWR, plat::Share::DenyNone);
    if (fd < 0) return;
    const off_t at = static_cast<off_t>(node - 1) * 15;
    unsigned char rec[15] = {};
    // Up to 200 tries 10 ms apart, so another process holding the record delays the session by
    // about two seconds at most.
    for (int i = 0; i < 200 && !plat::lock_range(fd, at, 15); ++i) usleep(10000);
    // The record is read first so that byte 1 and bytes 5 to 14 go back unchanged; if the file is
    // too short to hold it, the record starts from zeros.
    if (pread(fd, rec, 15, at) != 15) std::memset(rec, 0, sizeof rec);
    rec[0] = in_use ? 3 : 0;  // in use / waiting for call
    rec[2] = in_use ? 8 : 0;  // running an external program
    // The user number is stored low byte first: 300 becomes 44 and 1.
    rec[3] = static_cast<unsigned char>(in_use ? user : 0);
    rec[4] = static_cast<unsigned char>(in_use ? user >> 8 : 0);
    if (pwrite(fd, rec, 15, at) != 15) std::perror("NODE.DAB");
    plat::unlock_range(fd, at, 15);
    close(fd);
}

namespace {

// Names on the board, spelled as the layout asks and found under any case
// they already have there.
struct Tree {
    fs::path root;
    const Layout& how;

    // Only the part below root is lowered; the directory the user named keeps its case.
    std::string spell(std::string rel) const {
        if (how.lower)
            for (char& c : rel) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return rel;
    }
    // The place of rel: an existing case variant, else the layout's spelling.
    fs::path at(const std::string& rel) const { return plat::dos_path((root / spell(rel)).string()); }

    // A file already there counts as success and keeps its contents unless reset is set. The test
    // uses the resolved path, so a file spelled in another case also counts.
    bool write(const std::string& rel, const std::string& bytes, std::string* error) const {
        const fs::path p = at(rel);
        if (!how.reset && fs::exists(p)) return true;
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            *error = "cannot write " + p.string();
            return false;
        }
        return true;
    }
    void copy(const fs::path& from, const std::string& rel, std::error_code& ec) const {
        const fs::path p = at(rel);
        if (!how.reset && fs::exists(p)) return;
        fs::copy_file(from, p, fs::copy_options::overwrite_existing, ec);
    }
};

// Prefers the display files installed relative to the tools, then the directory fixed at build
// time; an empty path means neither exists.
fs::path display_source(const std::string& tools_dir) {
    for (fs::path p : {fs::path(tools_dir) / "../share/ckorval/display", fs::path(CKORVAL_DISPLAY_DIR)})
        if (fs::is_directory(p)) return p;
    return {};
}

// Creates the e-mail base. Its six files are made first, empty, in the
// layout's spelling, so that the library's later opens find them so.
bool create_mail_base(const Tree& t, std::string* error) {
    const std::string base = t.at("data").string() + "/" + t.spell("MAIL");
    for (const char* ext : {".SHD", ".SDT", ".SID"}) std::ofstream(base + t.spell(ext), std::ios::binary);
    // The library takes the base's path, without extension, from this global, so it must be set
    // before mb_open.
    std::snprintf(mb_file, sizeof mb_file, "%s", base.c_str());
    int r = mb_open(10);
    // Creation is tried only after a successful open, and r keeps the first failure past mb_close.
    if (r == 0) r = mb_create(0, 0, 0, 0, 10);
    mb_close();
    if (r != 0) {
        *error = "cannot create the e-mail base " + base;
        return false;
    }
    for (const char* ext : {".SDA", ".SHA"}) std::ofstream(base + t.spell(ext), std::ios::binary);
    return true;
}

}  // namespace

bool lay_out(const std::string& dir, const std::string& tools_dir, std::string* error, const Layout& how) {
    const Tree t{fs::path(dir), how};
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::vector<std::string> folders = {"door", "ctrl", "data", "data/USER", "data/MSGS", "outbox"};
    for (int n = 1; n <= kNodes; ++n) folders.push_back("node" + std::to_string(n));
    // Parents stand before their children in the list, so "data/USER" is resolved inside a "data"
    // that already exists. The check on ec stops at the first error, which a later success would
    // otherwise clear.
    for (const std::string& sub : folders)
        if (!ec) fs::create_directories(t.at(sub), ec);
    if (ec) {
        *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }

    for (int n = 1; n <= kNodes; ++n)
        if (!t.write("node" + std::to_string(n) + "/XTRN.DAT", drop_file(sample_caller(n), n), error)) return false;

    if (!t.write("ctrl/NODE.DAB", std::string(15 * kNodes, '\0'), error)) return false;
    std::string names;
    for (const char* n : {"The Sysop", "John Caller", "Mary Smith"}) {
        std::string s = n;
        // Each record is 25 characters plus CR LF, 27 bytes, and its place is the user number:
        // Mary Smith, number 3 in sample_caller, starts at byte 54.
        s.resize(25, '\x03');
        names += s + "\r\n";
    }
    if (!t.write("data/USER/NAME.DAT", names, error)) return false;

    // Display files are optional: with no source directory, or when a copy fails, the layout still
    // goes on.
    if (fs::path src = display_source(tools_dir); !src.empty()) {
        for (const auto& e : fs::directory_iterator(src))
            if (e.path().extension() == ".msg") t.copy(e.path(), "door/" + e.path().filename().string(), ec);
    }
    const std::string cfg = "12345\r\n1\r\n\r\n\r\nCKORVAL Sample Board Shop\r\nF\r\nT\r\n1\r\n" +
                            t.at("data").string() + "/" + t.spell("MAIL") + "\r\nY\r\nEST\r\nY\r\n";
    if (!t.write("door/KORVAL.CFG", cfg, error)) return false;
    for (int n = 1; n <= kNodes; ++n)
        if (!t.write("door/AMOUNT." + std::to_string(n), kSampleOrder, error)) return false;

    // The host's e-mail base, where purchase information and receipts go;
    // never made afresh over messages already there.
    if (!fs::exists(t.at("data/MAIL.SHD")) && !create_mail_base(t, error)) return false;

    // The sample transmission program stands in for the service's SEND.EXE.
    const fs::path send = fs::path(tools_dir) / "sendquv";
    // A missing sendquv is no error; the board is then laid out without SEND.EXE.
    if (fs::exists(send)) t.copy(send, "door/SEND.EXE", ec);
    return true;
}

}  // namespace board
