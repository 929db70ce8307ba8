// The message base library state.
#include "mblib/mbvars.h"

#include <cstring>

char mb_file[128];
FILE* shd_fp;
FILE* sdt_fp;
FILE* sid_fp;
FILE* sda_fp;
FILE* sha_fp;
mb_stacked_base mb_stacked[mb_stack_size];
int mb_stack_depth;

void reset_mbvars() {
    std::memset(mb_file, 0, sizeof mb_file);
    shd_fp = sdt_fp = sid_fp = sda_fp = sha_fp = nullptr;
    std::memset(mb_stacked, 0, sizeof mb_stacked);
    mb_stack_depth = 0;
}
