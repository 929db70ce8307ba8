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

#include "ckorval/record.h"

constexpr size_t kDbfHeaderLen = 1025;
constexpr size_t kDbfRecordLen = 435;
constexpr int kDbfColumns = 31;

// What loading the file found.
enum class DbfLoad {
    Loaded,     // every record of a valid file is read
    NotFound,   // no DAILY.DBF: nothing read
    ReadError,  // open or read failed: records before the failure are read
    Corrupt,    // wrong version, more than 24 records or a wrong length: nothing read
};

// The five settings every record carries, filled from KORVAL.CFG when the
// record was written.
struct DaySettings {
    char mer_id[6]{};
    char sub_id[6]{};
    char wa_id[7]{};
    char ck_verify[2]{};
    char ck_guar[2]{};
};

// What a load of DAILY.DBF read: its records, record 1 first, and the
// settings of the last one (empty when there is none).
struct Day {
    DbfLoad found = DbfLoad::NotFound;
    std::vector<trans_rec> records;
    DaySettings settings;
};

// Reads DAILY.DBF. Shows nothing and changes nothing of the door's state.
Day load_dbf();

// Takes a loaded day in: its records into entries 1 to n of recbuff, and
// the settings of its last record over the configuration's (the day's file
// keeps the settings it was begun with). The caller's entry is not touched.
// Nothing is taken from a day without records.
void take_day(const Day& day);

// The number of records DAILY.DBF holds, as its header gives it for a file
// that load_dbf would accept; 0 when there is no file, -1 when it is damaged
// or cannot be read. Loads nothing.
int dbf_record_count();

// The bytes of the file for records 1 to trans-1 of recbuff and the
// caller's entry as record trans, with the configuration's settings in
// every record: copies seq_no of the entry into its trans_id and applies the
// production-account rule (config.h) first. Empty when trans is not a
// transaction number (1 to 24).
std::vector<uint8_t> build_dbf();

// Replaces DAILY.DBF with build_dbf() atomically (temporary file, fsync,
// rename; created readable and writable by the owner only). True when the
// new file is in place (the day's table then holds the entry as record
// trans); false leaves the old file as it was. The caller holds the store
// lock (storelock.h).
bool write_dbf();
