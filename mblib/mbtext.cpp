// Reading a message's text back from .SDT.
#include "mblib/mbtext.h"

#include <vector>

#include "mblib/mbio.h"
#include "mblib/mbvars.h"

int mb_getmsgtxt(const mb_message& msg, std::string& text) {
    const int64_t size = mb::file_length(sdt_fp);
    if (size < 0) return -1;
    uint64_t total = 0;  // the fields of one message never add up to more than the file
    for (uint16_t i = 0; i < msg.header.data_field_count && msg.data_fields; ++i) {
        const data_field_rec& f = msg.data_fields[i];
        if (f.type != 0 || f.length < 2) continue;
        const uint64_t pos = uint64_t{msg.header.data_offset} + f.offset;
        total += f.length;
        // Never trust a length beyond what the file holds.
        if (pos + f.length > static_cast<uint64_t>(size) || total > static_cast<uint64_t>(size)) return -1;
        std::vector<char> buf(f.length - 2);
        if (!buf.empty() && !mb::read_at(sdt_fp, pos + 2, buf.data(), buf.size())) return -1;
        text.append(buf.begin(), buf.end());
    }
    return 0;
}
