#include "tools/board_layout.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "mblib/mblib.h"

namespace fs = std::filesystem;

namespace board {
namespace {

struct Caller {
    const char* name;
    uint16_t number;
    const char* phone;
    const char* address;
    const char* location;
    const char* zip;
};

// The drop file a host leaves for a caller on a node. The control and data
// directories are given relative to the node directory, as hosts do.
std::string drop_file(const Caller& c, int node) {
    const std::vector<std::string> lines = {
        c.name, "CKORVAL Sample Board", "The Sysop", "The Guru", "../ctrl/", "../data/",
        std::to_string(kNodes), std::to_string(node), "3600", "Y", "24", "1000", "50", "0",
        "01/02/70", "M", std::to_string(c.number), c.phone, "0", "0", "0", "38400", "N", "N",
        "ATZ", "", "", "ATDT", "ATH1", "ATA", "0", "0", "ABC", "", "", "", "7FFFFFFF",
        c.address, c.location, c.zip, "", "", "0", c.name,
    };
    std::string s;
    for (const std::string& l : lines) s += l + "\r\n";
    return s;
}

bool write(const fs::path& p, const std::string& bytes, std::string* error, bool keep = false) {
    if (keep && fs::exists(p)) return true;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        *error = "cannot write " + p.string();
        return false;
    }
    return true;
}

fs::path display_source(const std::string& tools_dir) {
    for (fs::path p : {fs::path(tools_dir) / "../share/ckorval/display", fs::path(CKORVAL_DISPLAY_DIR)})
        if (fs::is_directory(p)) return p;
    return {};
}

}  // namespace

bool lay_out(const std::string& dir, const std::string& tools_dir, std::string* error) {
    const fs::path root(dir);
    std::error_code ec;
    for (const char* sub : {"door", "ctrl", "data/USER", "data/MSGS", "outbox"}) fs::create_directories(root / sub, ec);
    for (int n = 1; n <= kNodes; ++n) fs::create_directories(root / ("node" + std::to_string(n)), ec);
    if (ec) {
        *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }

    const Caller callers[kNodes] = {
        {"John Caller", kCallerUser, "416-555-1234", "12 Main Street", "Toronto, ON", "M5V 2T6"},
        {"Mary Smith", 3, "514-555-9876", "4 Rue Sainte", "Montreal, QC", "H2X 1Y4"},
    };
    for (int n = 1; n <= kNodes; ++n)
        if (!write(root / ("node" + std::to_string(n)) / "XTRN.DAT", drop_file(callers[n - 1], n), error)) return false;

    if (!write(root / "ctrl/NODE.DAB", std::string(15 * kNodes, '\0'), error, true)) return false;
    std::string names;
    for (const char* n : {"The Sysop", "John Caller", "Mary Smith"}) {
        std::string s = n;
        s.resize(25, '\x03');
        names += s + "\r\n";
    }
    if (!write(root / "data/USER/NAME.DAT", names, error)) return false;

    const fs::path door = root / "door";
    if (fs::path src = display_source(tools_dir); !src.empty()) {
        for (const auto& e : fs::directory_iterator(src))
            if (e.path().extension() == ".msg") fs::copy_file(e.path(), door / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
    const std::string cfg = "12345\r\n1\r\n\r\n\r\nCKORVAL Sample Board Shop\r\nF\r\nT\r\n1\r\n" +
                            (root / "data/MAIL").string() + "\r\nY\r\nEST\r\nY\r\n";
    if (!write(door / "KORVAL.CFG", cfg, error, true)) return false;
    for (int n = 1; n <= kNodes; ++n)
        if (!write(door / ("AMOUNT." + std::to_string(n)), "One year membership\r\n25.00\r\nN\r\n", error)) return false;

    // The host's e-mail base, where purchase information and receipts go.
    if (!fs::exists(root / "data/MAIL.SHD")) {
        std::snprintf(mb_file, sizeof mb_file, "%s", (root / "data/MAIL").c_str());
        int r = mb_open(10);
        if (r == 0) r = mb_create(0, 0, 0, 0, 10);
        mb_close();
        if (r != 0) {
            *error = "cannot create the e-mail base " + (root / "data/MAIL").string();
            return false;
        }
    }

    // The sample transmission program stands in for the service's SEND.EXE.
    const fs::path send = fs::path(tools_dir) / "sendquv";
    if (fs::exists(send)) fs::copy_file(send, door / "SEND.EXE", fs::copy_options::overwrite_existing, ec);
    return true;
}

}  // namespace board
