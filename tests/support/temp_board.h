// A temporary board directory for tests: the door's directory (the current
// directory while the board lives), a node directory with its drop file,
// the control and data directories. Removed again at the end.
#pragma once
#include <string>
#include <vector>

namespace test {

struct DropFileOptions {
    std::string user_name = "John Caller";
    std::string sys_name = "Test Board";
    int nodes = 2;
    int node = 1;
    int time_left = 3600;
    char terminal = 'Y';  // Y colour ANSI, M mono ANSI, N plain
    int rows = 24;
    int level = 50;
    int user_number = 2;
    std::string phone = "416-555-1234";
    std::string address = "12 Main Street";
    std::string location = "Toronto, ON";
    std::string zipcode = "M5V 2T6";
    std::string exempt;
    std::string realname = "John Caller";
    bool lower_case_names = false;  // xtrn.dat, node.dab, user/name.dat
};

class TempBoard {
public:
    // Creates the board and changes into the door's directory.
    explicit TempBoard(const DropFileOptions& opt = {});
    ~TempBoard();

    std::string root;      // the board
    std::string door;      // the door's directory (current directory)
    std::string node_dir;  // node directory of opt.node, with a slash
    std::string ctrl;      // control directory, with a slash
    std::string data;      // data directory, with a slash

    // The drop-file lines as written (1-based list for tweaking in tests).
    static std::vector<std::string> drop_lines(const DropFileOptions& opt, const std::string& ctrl,
                                               const std::string& data);
    void write_drop(const std::vector<std::string>& lines, const std::string& name = "XTRN.DAT");
    void write_file(const std::string& path, const std::string& bytes);
    std::string read_file(const std::string& path) const;
    // Sets node_dir and runs initdata() for this board's node.
    void init_kit();

private:
    std::string old_cwd_;
};

}  // namespace test
