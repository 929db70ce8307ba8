// KORVAL.LOG and the date texts.
#pragma once
#include <ctime>
void write_log();
char* timestr(const time_t* t);
char* unixtodstr(time_t t, char* buf);
