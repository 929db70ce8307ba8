// The time zones the sysop may configure (time_zone, KORVAL.CFG line 11) and
// the zone codes the message base stamps carry.
#pragma once
#include <cstdint>
#include <string>

// The zone code of time_zone, compared whole without regard to case; 0 for
// a name that is not known. Both stamps of every message posted carry it.
uint16_t zone_lookup();

// Whether a zone name is one zone_lookup knows; the known names, in the
// order of the table, separated by blanks.
bool zone_known(const char* name);
std::string known_zone_names();
