// Helpers of the transmission run's end-to-end tests: the day laid out on
// the sample board, the lines of QUVSEND.LOG, and transmission programs
// that are scripts around the sample one.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "ckorval/digest.h"
#include "tests/support/e2e_board.h"
#include "tests/support/transmit_files.h"

namespace txe2e {

const std::string kSendquv = std::string(CKORVAL_BIN_DIR) + "/sendquv";

// The day: four transactions entered on 12/07 for merchant 12345 (archive
// C7412345.ZIP), the next sequence number 5.
inline std::string lay_out_day(const test::E2EBoard& board) {
    std::string daily = test::daily_dbf_bytes(4, "12345");
    board.write("door/DAILY.DBF", daily);
    board.write("door/SEQUENCE.NUM", "5");
    return daily;
}

// How QUVSEND.LOG names that day: its archive and its records' digest.
inline std::string day_name(const std::string& daily, int count = 4) {
    const std::string records = daily.substr(1025, static_cast<size_t>(count) * 435);
    return "C7412345.ZIP " + day_digest(records.data(), records.size());
}

inline std::vector<std::string> log_lines(const test::E2EBoard& board) {
    std::vector<std::string> lines;
    const std::string log = board.exists("door/QUVSEND.LOG") ? board.read("door/QUVSEND.LOG") : "";
    for (size_t p = 0; p < log.size();) {
        const size_t e = log.find("\r\n", p);
        if (e == std::string::npos) break;
        lines.push_back(log.substr(p, e - p));
        p = e + 2;
    }
    return lines;
}

// Replaces SEND.EXE with a shell script: each run is counted in the board's
// file "attempts", then `body` runs ("$1" is the archive).
inline void script_send(const test::E2EBoard& board, const std::string& body) {
    const std::string path = board.door() + "/SEND.EXE";
    std::filesystem::remove(path);
    board.write("door/SEND.EXE", "#!/bin/sh\necho \"$1\" >> ../attempts\n" + body + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// The counted sample program: delivers into the outbox.
inline void counted_send(const test::E2EBoard& board) { script_send(board, "exec " + kSendquv + " \"$1\""); }

// How many times the transmission program was run.
inline size_t attempts(const test::E2EBoard& board) {
    if (!board.exists("attempts")) return 0;
    const std::string s = board.read("attempts");
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace txe2e
