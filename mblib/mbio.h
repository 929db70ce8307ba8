// Internal file helpers of the message base library: opening a base file as
// a stream under a share mode, positioned reads and writes that always reach
// the file (never a stale stream buffer), and the retry loop of every wait.
//
// The streams are stdio streams, but nothing is written through them: every
// write to a base file, the library's and its callers' (the message text
// into sdt_fp), is a positioned write (write_at, pwrite_all) through the
// platform's system-call table, so that tests can fail, stop or record a
// posting at any one of them (the power-loss proof checks that its record
// of a posting accounts for every byte that reached the files). The
// library never reads through a stream buffer either: it reads at explicit
// positions (pread), one system call per piece, so it always sees what
// another process wrote last and never needs a seek.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/share.h"

namespace mb {

// mb_file + ext, resolved as a DOS-style name (case-insensitive lookup).
std::string base_path(const char* ext);

// Result of open_stream.
enum class OpenResult { Ok, Denied, Failed };

// Opens mb_file + ext for reading and writing, creating it (owner read and
// write) if missing, under the share mode, as a binary stream that reads:
// unbuffered, or (buffered) with stdio's own buffer, had on its first use.
// When size is given it receives the file's length at the open. Another
// open in the way is waited for up to limit_ms (asleep), the first try made
// at once.
OpenResult open_stream(const char* ext, plat::Share share, FILE** out, int64_t* size = nullptr, bool buffered = false,
                       uint64_t limit_ms = 0);

// Opens mb_file + ext exclusively (deny all) as an unbuffered stream (the
// library reads and writes the maps at explicit positions), waiting while
// another opener has the file: the first attempt at once, then asleep in
// the kernel until it closes the file or retry seconds have passed.
// 0 open; -1 failed for another reason; -2 still denied.
int open_exclusive(const char* ext, int16_t retry, FILE** out);

// Runs attempt() until it returns true or retry seconds have passed since
// the first attempt, sleeping between attempts with a back-off from 1 ms to
// 100 ms (never spinning). The first attempt is always made. True when one
// succeeded.
bool retry_until(int16_t retry, const std::function<bool()>& attempt);

// Current length of the stream's file (after flushing it); -1 on failure.
int64_t file_length(FILE* fp);

// Reads n bytes at byte pos; true when all were read (same as read_fresh).
bool read_at(FILE* fp, uint64_t pos, void* buf, size_t n);

// Reads n bytes at byte pos straight from the file, bypassing the stream
// buffer (the stream is flushed first); true when all were read.
bool read_fresh(FILE* fp, uint64_t pos, void* buf, size_t n);

// pread / pwrite of all n bytes at pos on a plain descriptor, retrying
// short transfers and interruptions; false on failure or end of file. The
// write reports in *written how many bytes reached the file.
bool pread_all(int fd, void* buf, size_t n, uint64_t pos);
bool pwrite_all(int fd, const void* buf, size_t n, uint64_t pos, size_t* written = nullptr);

// pread of up to n bytes at pos: the count read (short at the end of the
// file), or -1 on failure.
int64_t pread_some(int fd, void* buf, size_t n, uint64_t pos);

// Makes what was written to the stream's file last on the disk (fsync);
// true for no stream.
bool sync_stream(FILE* fp);

// Writes n bytes at byte pos straight to the file (what the stream held is
// flushed first); true when all reached the file.
bool write_at(FILE* fp, uint64_t pos, const void* buf, size_t n);

}  // namespace mb
