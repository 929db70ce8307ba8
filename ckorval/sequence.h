// sequence.num, the next transaction number, and the database-full notice.
#pragma once
void read_sequence();
void write_sequence();
void inform_sysop();
