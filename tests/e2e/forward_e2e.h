// Helpers of the forwarding end-to-end tests: reading a base back with the
// library, and a day's file for the transmission run.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ckorval/dbf.h"
#include "ckorval/doorstate.h"
#include "ckorval/record.h"
#include "mblib/mblib.h"
#include "tests/support/transaction_fixture.h"

namespace fwde2e {

struct Posted {
    std::string to, from, subj, text;
    index_rec index;
};

// Every readable message of the base at path, in index order.
inline std::vector<Posted> read_all(const std::string& path) {
    std::vector<Posted> out;
    std::snprintf(mb_file, sizeof mb_file, "%s", path.c_str());
    if (mb_open(10) != 0) return out;
    for (uint32_t i = 0;; ++i) {
        mb_message msg{};
        msg.index_pos = i;
        if (mb_getmsgidx(msg) != 0 || mb_getmsghdr(msg) != 0) break;
        Posted p{msg.to, msg.from, msg.subj, "", msg.index};
        mb_getmsgtxt(msg, p.text);
        mb_freemsgmem(msg);
        out.push_back(p);
    }
    mb_close();
    return out;
}

// Stores one transaction in the door's directory as a session would have:
// DAILY.DBF written by the door's own writer, and sequence.num after it.
inline bool lay_out_day(const std::string& door) {
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd) || ::chdir(door.c_str()) != 0) return false;
    door::reset_doorstate();
    std::memset(door::recbuff, 0, sizeof door::recbuff);
    std::snprintf(door::mer_id, sizeof door::mer_id, "%s", "12345");
    door::trans = 1;
    test::fill_transaction(cur(), {.seq_no = "1",
                                   .entry_date = "12/07/94",
                                   .type_acct = 'C',
                                   .f_name1 = "John",
                                   .l_name1 = "Caller",
                                   .ck_amnt = "25.00"});
    door::is_prod = 1;
    bool ok = write_dbf();
    if (FILE* f = std::fopen("SEQUENCE.NUM", "wb")) {
        ok = std::fputs("2 \r\n", f) >= 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    } else {
        ok = false;
    }
    door::reset_doorstate();
    return ::chdir(cwd) == 0 && ok;
}

}  // namespace fwde2e
