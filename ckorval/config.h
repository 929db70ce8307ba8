// KORVAL.CFG, the sysop's settings.
#pragma once
void read_configure();
