// ckorval --status: the day at a glance for the sysop, without a caller and
// without a drop file, read from the door's directory (the current one).
// It reads only: no lock is taken (the store lock is only tested), nothing
// is created. No secret appears: of the day's checks only their count and
// total are shown, never a name, account, licence or social security number.
#pragma once
#include <string>
#include <vector>

struct DayStatus {
    enum class Day { None, Loaded, Damaged } day = Day::None;  // DAILY.DBF
    int checks = 0;                                            // stored checks of the day
    long long total_cents = 0;
    int left = 0;                        // checks the day can still take; -1 unknown (damaged)
    std::string first_check;             // the day's first check's time from KORVAL.LOG; "" unknown
    int owed = 0;                        // messages owed to the message base; -1 OWED.DAT unreadable
    bool run_logged = false;             // QUVSEND.LOG holds a run
    std::string run_time;                // the last run's time as logged; "" unknown
    std::string run_result;              // "sent", "failed", "no outcome recorded"
    std::vector<std::string> run_lines;  // the last run's lines of QUVSEND.LOG
    bool store_locked = false;           // another process holds STORE.LCK
};

// Reads the status of the door's directory.
DayStatus read_day_status();

// The last run's lines of a QUVSEND.LOG text ("Tag-----[text]" lines, the
// bracket at column 28): from its last "Start Time" (or "Sending") line, or
// the lines after the last run that sent. Its time (the first time text
// among them) and result go into *s: "sent" when it logged a transmission
// the service took, "failed" when it logged any other line (the cause),
// "no outcome recorded" when it logged only its start.
void last_run_from_send_log(const std::string& log, DayStatus* s);

// The time of the record that is count records from the end of a KORVAL.LOG
// text (the day's first when count is the day's checks); "" when the log
// has fewer records.
std::string nth_last_log_time(const std::string& log, int count);

// The status as text lines, or as one JSON object.
std::string status_text(const DayStatus& s);
std::string status_json(const DayStatus& s);

// ckorval --status [--json]: prints the status; 0, or 1 when DAILY.DBF is
// damaged or unreadable (the rest is still shown).
int run_status(bool json);
