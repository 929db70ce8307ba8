// The ZIP archives of the transmission run, written with libzip: the day's
// archive holding the private copy of DAILY.DBF, and the cumulative archive
// QUV_SENT.ZIP that keeps every day's archive.
// All are created readable and writable by their owner only; the archives
// are standard ZIP files.
#pragma once
#include <ctime>
#include <string>

// Creates (or replaces) the archive at zip_path holding the single member
// `member` with the bytes of the file src_path, dated mtime. True on success;
// on failure no new archive is left behind (an earlier file of that name is
// not touched).
bool zip_create_single(const std::string& zip_path, const std::string& member, const std::string& src_path,
                       time_t mtime);

// Adds the file src_path to the archive at zip_path (created when missing)
// as `member`, dated mtime. An earlier member is never replaced: when the
// name (without regard to case) is taken, the new one is stored under the
// first free name made by turning the extension into Z01, Z02, ... (at least
// two digits). The name used is returned in *stored_as. False, with the
// archive as it was, when it cannot be read or written.
bool zip_add_keeping(const std::string& zip_path, const std::string& member, const std::string& src_path, time_t mtime,
                     std::string* stored_as);

// True when the file at zip_path opens as a ZIP archive.
bool zip_readable(const std::string& zip_path);

// The name a same-named member is stored under: `member` with its extension
// replaced by Z followed by n in at least two digits ("C7412345.Z01").
std::string zip_alternate_name(const std::string& member, int n);
