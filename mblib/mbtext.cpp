// A message's text in .SDT: writing its blocks, reading it back.
#include "mblib/mbtext.h"

#include "mblib/mbio.h"
#include "mblib/mbvars.h"

int mb_getmsgtxt(const mb_message& msg, std::string& text) {
    if (!sdt_fp) return -1;
    std::clearerr(sdt_fp);
    if (std::fflush(sdt_fp) != 0) return -1;
    const int fd = fileno(sdt_fp);
    // Read in pieces, so that a length beyond what the file holds costs no
    // more memory than the file gives. Several fields may overlap: together
    // they never give more than the file holds.
    constexpr size_t kPiece = 64 * 1024;
    int64_t size = -1;
    if (msg.header.data_field_count > 1 && (size = mb::file_length(sdt_fp)) < 0) return -1;
    uint64_t total = 0;
    for (uint16_t i = 0; i < msg.header.data_field_count && msg.data_fields; ++i) {
        const data_field_rec& f = msg.data_fields[i];
        if (f.type != 0 || f.length < 2) continue;
        total += f.length;
        if (size >= 0 && total > static_cast<uint64_t>(size)) return -1;
        uint64_t pos = uint64_t{msg.header.data_offset} + f.offset + 2;
        for (uint64_t left = f.length - 2; left > 0;) {
            const size_t want = left < kPiece ? static_cast<size_t>(left) : kPiece;
            const size_t had = text.size();
            text.resize(had + want);
            if (mb::pread_some(fd, text.data() + had, want, pos) != static_cast<int64_t>(want)) {
                text.resize(had);
                return -1;
            }
            pos += want;
            left -= want;
        }
    }
    return 0;
}

bool mb_write_data(uint64_t pos, const void* buf, size_t n) { return sdt_fp && mb::write_at(sdt_fp, pos, buf, n); }
