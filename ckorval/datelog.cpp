// Placeholder until this step is built.
#include "ckorval/datelog.h"

void write_log() {}
char* timestr(const time_t*) { static char empty[1]; return empty; }
char* unixtodstr(time_t, char* buf) { buf[0] = 0; return buf; }
