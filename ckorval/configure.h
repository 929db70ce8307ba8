// The sysop's configuration dialogue (/C), which writes KORVAL.CFG.
#pragma once
void write_configure();
