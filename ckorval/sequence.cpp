// sequence.num: the number of the day's next transaction.
#include "ckorval/sequence.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ckorval/dbf.h"
#include "ckorval/doorfiles.h"
#include "ckorval/record.h"
#include "ckorval/storelock.h"
#include "doorkit/files.h"
#include "doorkit/strutil.h"
#include "doorkit/output.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

// Keeps the day's counter between sessions. read_sequence takes the number through read_number,
// limits it and makes it the current entry; write_sequence later stores the number after that
// entry's seq_no, so seq_no must be set first. On a full day read_sequence goes to
// refuse_full_day, which comes back to inform_sysop here to send database_full_notice.
constexpr const char* kSeqName = "sequence.num";

// The abort path only rewrites what it read; it does not hold a caller up
// for long, and skipping the rewrite loses nothing.
constexpr uint32_t kAbortLockMs = 5000;

}  // namespace

long read_sequence_number() {
    int fd = nopen(kSeqName, O_KIT_RDWR | O_KIT_CREAT);
    if (fd < 0) {
        bputs("\r\n^Ah^Ar^AiError^An^Ar^Ah opening SEQUENCE.NUM\r\n"_a);
        return -1;
    }
    FILE* fp = ::fdopen(fd, "r+");
    if (!fp) {
        ::close(fd);
        bputs("^Ah^Ar^AiError^An^Ar^Ah converting SEQUENCE.NUM to stream\r\n"_a);
        return -1;
    }
    char line[81];
    bool got = read_text_line(fp, line, sizeof line);
    bool failed = std::ferror(fp) != 0;
    std::fclose(fp);
    if (failed) {
        bputs("^Ah^Ar^AiError^An^Ar^Ah reading SEQUENCE.NUM\r\n"_a);
        return -1;
    }
    if (!got) return 0;
    truncsp(line);
    errno = 0;
    long v = std::strtol(line, nullptr, 10);
    if (errno == ERANGE && v > 0) v = kMaxTrans + 1;
    return v < 0 ? 0 : v;
}

bool write_sequence() {
    // After entry 24 this stores 25, which the next read_sequence takes as full.
    const int next = std::atoi(cur().seq_no) + 1;
    return rewrite_door_file(kSeqName, std::to_string(next));
}

bool store_sequence_number(int n) {
    StoreLock lock(kAbortLockMs, kStoreWaitNotice);
    if (!lock.held()) return false;
    const int stored = dbf_record_count();
    if (stored < 0) return false;
    if (stored + 1 > n) n = stored + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d \r\n", n);
    return rewrite_door_file("sequence.num", text);
}
