// sequence.num: the number of the day's next transaction.
#include "ckorval/sequence.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "ckorval/config.h"
#include "ckorval/doorstate.h"
#include "ckorval/ending.h"
#include "ckorval/record.h"
#include "ckorval/store.h"
#include "doorkit/doorvars.h"
#include "doorkit/files.h"
#include "doorkit/strutil.h"
#include "doorkit/nodemsg.h"
#include "doorkit/output.h"
#include "platform/process.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

constexpr const char* kSeqName = "sequence.num";

// The leading decimal number of the file's first line, or -1 when the file
// cannot be opened or read (the error line shown).
long read_number() {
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

}  // namespace

void read_sequence() {
    long n = read_number();
    if (n < 0) aborted_user(OnAbort::KeepSequence);
    if (n == 0) n = 1;
    // Anything above the table's 24 entries means full; kept at 25 so that
    // no later index can leave the table.
    if (n > kMaxTrans) n = kMaxTrans + 1;
    trans = static_cast<int16_t>(n);

    if (trans > kMaxTrans && !process) refuse_full_day();
    if (trans <= kMaxTrans) set_field(cur().seq_no, std::to_string(trans).c_str());
    if (process) --trans;
}

bool write_sequence() {
    const int next = std::atoi(cur().seq_no) + 1;
    return rewrite_door_file(kSeqName, std::to_string(next));
}

std::string database_full_notice() {
    char first[128];
    kit::snprintf(first, sizeof first, "^Aw^AhUser ^Ab%s ^AwTried to process a Check and the Database\r\n"_a,
                  user_name);
    return std::string(first) +
           "is full.  Please Transmit the data by typing '^AgQUVSEND^Aw'\r\n"_a
           "at the waiting for call screen of the node you have configured to call out\r\n"
           "This will transmit the data, store the DBF file, and create a new\r\n"
           "Empty file to be used.  This function will also re-number the sequence\r\n"
           "and Clean up the transaction listings.  This procedure should\r\n"
           "be done by setting up a special QWK style network event or manually \r\nat least once a day.\r\n^An"_a;
}

void inform_sysop() {
    if (!putsmsg(1, database_full_notice().c_str())) return;
    bputs("^AyMessage Sent to Sysop\r\n"_a);
    kit::pause();
}
