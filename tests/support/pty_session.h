// End-to-end runs of the real binaries: a program started in a
// pseudo-terminal, its output rendered by libvterm (a real terminal
// emulator), keys typed into it, and the screen read back by row, column
// and colour as the caller would see it.
#pragma once
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace test {

// Path of a built program (build/bin/<name>).
std::string bin_path(const std::string& name);

struct Cell {
    uint32_t ch = 0;  // the character (code page 437 bytes arrive as such)
    int fg = -1;      // ANSI colour index 0..7, -1 the default
    int bg = -1;
    bool bold = false;
    bool blink = false;
};

// The callers' ANSI-BBS terminals (and xterm) take CSI s and CSI u as save
// and restore cursor; libvterm takes CSI s as DECSLRM (margins, cursor
// home) and ignores CSI u. So bytes for libvterm pass through here first,
// which turns them into DECSC / DECRC (ESC 7, ESC 8). A sequence split
// between two reads is held back in carry for the next.
std::string save_restore_for_vterm(std::string& carry, const char* buf, size_t n);

// One cell of a libvterm screen (1-based row and column).
Cell screen_cell(VTermScreen* vs, int r, int c);

class PtySession {
public:
    // Starts argv[0] in dir with the environment given added to this one.
    PtySession(const std::vector<std::string>& argv, const std::string& dir,
               const std::vector<std::pair<std::string, std::string>>& env = {}, int rows = 24, int cols = 80);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void type(const std::string& keys);

    // Reads output until pred() holds, the program ends, or the time runs
    // out; returns pred().
    bool wait_for(const std::function<bool()>& pred, int timeout_ms = 10000);
    bool wait_text(const std::string& text, int timeout_ms = 10000);
    // Reads until nothing arrives for quiet_ms.
    void settle(int quiet_ms = 200);

    std::string row(int r) const;                 // 1-based, trailing blanks dropped
    std::string screen() const;                   // all rows, one per line
    Cell cell(int r, int c) const;                // 1-based
    int find_row(const std::string& text) const;  // first row holding text, 0 if none
    int cursor_row() const;
    int cursor_col() const;

    // Waits for the program to end; its exit code, or -1 (killed, timeout).
    int wait_exit(int timeout_ms = 10000);
    bool running();
    // The signal that ended the program, 0 when it exited by itself or runs.
    int term_signal() const;
    void hangup();  // closes the pty master, as a dropped line would
    // CPU time (user and system) the program has used so far, in
    // milliseconds: from /proc while it runs, from its rusage once reaped.
    long cpu_ms();

    const std::string& raw() const { return raw_; }
    pid_t pid() const { return pid_; }

private:
    bool pump(int timeout_ms);
    int rows_, cols_;
    int master_ = -1;
    pid_t pid_ = -1;
    int status_ = -1;
    long reaped_cpu_ms_ = -1;  // from wait4's rusage, once the program ended
    bool exited_ = false;
    std::string raw_;
    std::string carry_;  // an escape sequence split between two reads
    VTerm* vt_ = nullptr;
    VTermScreen* vs_ = nullptr;
};

}  // namespace test
