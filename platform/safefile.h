// File safety in one place: opening outside files without being stalled or
// misled, and replacing whole files so that a crash or a full disk leaves
// the old content or the new, never a torn file.
//
// A replacement is written to "<path>.tmp<pid>" beside the file, fsync'ed,
// renamed over it, and the directory fsync'ed so the rename itself lasts.
// A writer killed before its rename leaves its temporary behind;
// remove_stale_temporaries clears those of dead writers.
#pragma once
#include <sys/types.h>
#include <cstddef>
#include <string>

namespace plat {

// Opens path with the open(2) flags given, never blocking on a FIFO or a
// device, and keeps it only when it is a regular file: otherwise -1 with
// errno EISDIR (a directory) or ENXIO (anything else). O_NOFOLLOW in flags
// refuses a symbolic link (ELOOP). The descriptor is blocking again.
int open_regular(const std::string& path, int flags = 0);

// Reads exactly len bytes at the current offset; false on a short read.
bool read_exact(int fd, void* buf, size_t len);

// Replaces path with the bytes given, as a new file with the mode given.
// False, with the old file kept and no temporary left, on any failure.
bool write_file_atomic(const std::string& path, const void* data, size_t len, mode_t mode = 0600);

// Replaces to with a copy of the regular file from, in the same way. False
// when from is not a readable regular file or the copy fails.
bool copy_file_atomic(const std::string& from, const std::string& to, mode_t mode = 0600);

// Makes a file another library wrote and renamed into place durable: its
// data and its directory entry flushed to the disk.
void sync_file_and_dir(const std::string& path);

// Syncs the folder that holds path, so that an entry made or removed in it
// lasts. False when it could not be synced.
bool sync_folder_of(const std::string& path);

// Removes path and makes the removal durable (the directory flushed). True
// when the file is gone (also when it was not there).
bool remove_durably(const std::string& path);

// The temporary name a replacement of path is written under.
std::string temporary_name(const std::string& path);

// Removes the temporaries of path ("<name>.tmp<digits>") whose writing
// process no longer exists; a living writer's is left alone.
void remove_stale_temporaries(const std::string& path);

}  // namespace plat
