// The transmission run (/M).
#pragma once
#include <cstdint>

// Packs the day's file DAILY.DBF, adds the day's archive to QUV_SENT.ZIP,
// hands it to the transmission program and logs the run in QUVSEND.LOG.
// Returns the program's exit status (0 success), -1 when it could not be
// started. Ends the program with code 0 (nothing sent, logged or deleted)
// when DAILY.DBF is missing, the merchant ID is not letters and digits, or
// the copy or an archive cannot be made. Sets filespec.
//
// Environment: CKORVAL_SEND, when set, names the transmission program to
// run instead of SEND.EXE in the door's directory.
int16_t send_to_quv();

// Sets filespec from the last loaded transaction (entry trans) and mer_id:
// the month, day and count as base-36 digits, then the merchant ID with its
// blank padding removed. True when that merchant ID is letters and digits.
bool build_filespec();
