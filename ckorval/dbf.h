// DAILY.DBF, the day's transactions in dBASE III form: the file that the
// transmission run packs and sends to the check-processing service.
//
// Layout: a 1025-byte header (version 3, date of the last update, record
// count, header and record lengths, 31 column descriptors, 0x0D), then one
// 435-byte record per transaction, entry 1 first, then the end mark 0x1A.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kDbfHeaderLen = 1025;
constexpr size_t kDbfRecordLen = 435;
constexpr int kDbfColumns = 31;

// What loading the file found.
enum class DbfLoad {
    Loaded,     // every record of a valid file is in the table
    NotFound,   // no DAILY.DBF: nothing loaded
    ReadError,  // open or read failed: records before the failure are loaded
    Corrupt,    // wrong version, more than 24 records or a wrong length: nothing loaded
};

// Loads DAILY.DBF into entries 1 to n of recbuff and the five settings it
// carries (mer_id, sub_id, wa_id, ck_verify, ck_guar, from every record, so
// the last one wins). Shows nothing. *count gets the records loaded.
DbfLoad load_dbf(int* count);

// The session's and the transmission run's load: load_dbf, and on failure
// the message "FILE NOT FOUND", "UNABLE TO READ FROM FILE" or "FILE CORRUPT
// - UNABLE TO READ" (no line end). In a caller's session the current entry
// stays the caller's: a stored record that landed in it is cleared away
// again (seq_no kept), so no stored value can leak into the new transaction.
// A caller's session is refused here, before the check form, when the day
// cannot be stored into: a full day (refuse_full_day), or a damaged or
// unreadable file (refuse_damaged_day, the file untouched). This only reads:
// it takes no lock. *count (when given) gets the records loaded.
DbfLoad read_dbf(int* count = nullptr);

// The number of records DAILY.DBF holds, as its header gives it for a file
// that load_dbf would accept; 0 when there is no file, -1 when it is damaged
// or cannot be read. Loads nothing.
int dbf_record_count();

// The bytes of the file for entries 1 to trans: copies seq_no of the current
// entry into its trans_id and applies the production-account rule (a
// production account stores "E" as the current entry's type) first. Empty
// when trans is not a transaction number (1 to 24).
std::vector<uint8_t> build_dbf();

// Replaces DAILY.DBF with build_dbf() atomically (temporary file, fsync,
// rename; created readable and writable by the owner only). True when the
// new file is in place; false leaves the old file as it was. The caller
// holds the store lock (storelock.h).
bool write_dbf();
