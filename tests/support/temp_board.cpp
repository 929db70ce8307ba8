/*
 * Builds a throwaway board under /tmp and makes its door directory the process's current directory
 * until the object is destroyed. The constructor fixes the paths, creates the directories, then
 * writes the node table, user names and drop file through write_file. A test may replace the drop
 * file with write_drop before init_kit hands the node directory to the kit. Both the current
 * directory and the kit's data are process-wide, so boards that overlap must be destroyed in
 * reverse order.
 */
#include "tests/support/temp_board.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "doorkit/doorvars.h"
#include "doorkit/dropfile.h"
#include "tools/board_layout.h"

namespace fs = std::filesystem;

namespace test {

std::vector<std::string> TempBoard::drop_lines(const DropFileOptions& o, const std::string& ctrl,
                                               const std::string& data) {
    board::DropValues v;
    v.user_name = o.user_name;
    v.sys_name = o.sys_name;
    v.ctrl = ctrl;
    v.data = data;
    v.nodes = o.nodes;
    v.node = o.node;
    v.time_left = o.time_left;
    v.term = {o.terminal, o.rows};
    v.level = o.level;
    v.user_number = o.user_number;
    v.phone = o.phone;
    v.exempt = o.exempt;
    v.address = o.address;
    v.location = o.location;
    v.zipcode = o.zipcode;
    v.realname = o.realname;
    return board::drop_file_lines(v);
}

TempBoard::TempBoard(const DropFileOptions& opt) {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/ckorval-board-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root = tmpl;
    const bool lc = opt.lower_case_names;
    door = root + "/door";
    ctrl = root + "/ctrl/";
    data = root + "/data/";
    node_dir = root + "/node" + std::to_string(opt.node) + "/";
    fs::create_directories(door);
    fs::create_directories(ctrl);
    fs::create_directories(data + (lc ? "user" : "USER"));
    fs::create_directories(data + (lc ? "msgs" : "MSGS"));
    // opt.node must lie in 1..opt.nodes, otherwise its directory is not created and writing the
    // drop file below throws.
    for (int n = 1; n <= opt.nodes; ++n) fs::create_directories(root + "/node" + std::to_string(n));

    // One 15-byte record a node, all idle.
    write_file(ctrl + (lc ? "node.dab" : "NODE.DAB"), std::string(15 * opt.nodes, '\0'));
    // Names filled with ETX to 25 characters, each followed by CR LF.
    std::string names;
    for (const char* n : {"The Sysop", "John Caller", "Mary Smith"}) {
        std::string s = n;
        s.resize(25, '\x03');
        names += s + "\r\n";
    }
    write_file(data + (lc ? "user/name.dat" : "USER/NAME.DAT"), names);

    std::string drop;
    for (const std::string& l : drop_lines(opt, ctrl, data)) drop += l + "\r\n";
    write_file(node_dir + (lc ? "xtrn.dat" : "XTRN.DAT"), drop);

    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    if (chdir(door.c_str()) != 0) throw std::runtime_error("chdir");
}

TempBoard::~TempBoard() {
    // Leaves the directory before removing it; the error_code overload keeps a failed removal from
    // throwing out of the destructor.
    if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) {}
    std::error_code ec;
    fs::remove_all(root, ec);
}

// The name is used as given: on a board with lower-case names pass "xtrn.dat", or a second file
// appears beside the first.
void TempBoard::write_drop(const std::vector<std::string>& lines, const std::string& name) {
    std::string drop;
    for (const std::string& l : lines) drop += l + "\r\n";
    write_file(node_dir + name, drop);
}

void TempBoard::write_file(const std::string& path, const std::string& bytes) {
    std::string p = path[0] == '/' ? path : door + "/" + path;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p);
}

// A missing file reads as an empty string, the same as an empty one.
std::string TempBoard::read_file(const std::string& path) const {
    std::string p = path[0] == '/' ? path : door + "/" + path;
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void TempBoard::init_kit() {
    // The :: selects the kit's global buffer over the member of the same name; it must be filled
    // before initdata runs.
    std::snprintf(::node_dir, sizeof ::node_dir, "%s", node_dir.c_str());
    initdata();
}

}  // namespace test
