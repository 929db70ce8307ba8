// A read-only consistency check of a message base, for the sysop's tool and
// the tests. It opens nothing for writing, takes no lock and never creates a
// file; every record is bounds-checked, so a hostile base is only reported.
#pragma once
#include <string>
#include <vector>

// Checks the files of the base at base_path (the path without extension,
// as mb_file holds it) against each other: the status against the index and
// the header area, each index record the status counts against its header,
// each header's fields against its length, and in reuse mode every header
// and data block against .SHA and .SDA. Returns one line per inconsistency
// (runs of blocks with the same fault share a line; after many lines the
// rest is counted in a last one); empty when the base is consistent.
//
// notes (when given) receives what readers and writers accept and a sysop
// may still want to know: index records past the count, and blocks marked
// in use that no message uses (space an addition that was stopped or gave
// up left behind).
std::vector<std::string> mb_check(const std::string& base_path, std::vector<std::string>* notes = nullptr);
