// DAILY.DBF, the day's transactions in dBASE III form.
#pragma once
void read_dbf();
void write_dbf();
