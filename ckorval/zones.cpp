#include "ckorval/zones.h"

#include <cstring>
#include <strings.h>

#include "ckorval/doorstate.h"
#include "ckorval/record.h"

using namespace door;  // the door's state by its plain names (doorstate.h, record.h)

namespace {

struct zone_name {
    const char* name;
    uint16_t code;
};

// The time zone names the sysop may configure and their stamp codes: low 12
// bits the distance from Greenwich in minutes, 0x1000 east, 0x2000 west
// outside North America, 0x4000 North America, 0x8000 daylight saving.
constexpr zone_name kZones[] = {
    {"EDT", 0xC12C}, {"AST", 0x40F0}, {"EST", 0x412C}, {"CST", 0x4168}, {"MST", 0x41A4}, {"PST", 0x41E0},
    {"YST", 0x421C}, {"HST", 0x4258}, {"BST", 0x4294}, {"ADT", 0xC0F0}, {"CDT", 0xC168}, {"MDT", 0xC1A4},
    {"PDT", 0xC1E0}, {"YDT", 0xC21C}, {"HDT", 0xC258}, {"BDT", 0xC294}, {"MID", 0x2294}, {"VAN", 0x21E0},
    {"EDM", 0x21A4}, {"WIN", 0x2168}, {"BOG", 0x212C}, {"CAR", 0x20F0}, {"RIO", 0x20B4}, {"FER", 0x2078},
    {"AZO", 0x203C}, {"LON", 0x1000}, {"BER", 0x103C}, {"ATH", 0x1078}, {"MOS", 0x10B4}, {"DUB", 0x10F0},
    {"KAB", 0x110E}, {"KAR", 0x112C}, {"BOM", 0x114A}, {"KAT", 0x1159}, {"DHA", 0x1168}, {"BAN", 0x11A4},
    {"HON", 0x11E0}, {"TOK", 0x121C}, {"SYD", 0x1258}, {"NOU", 0x1294}, {"WEL", 0x12D0},
};

}  // namespace

uint16_t zone_lookup() {
    const std::string name = field_text(time_zone);
    for (const zone_name& z : kZones)
        if (strcasecmp(name.c_str(), z.name) == 0) return z.code;
    return 0;
}

bool zone_known(const char* name) {
    for (const zone_name& z : kZones)
        if (strcasecmp(name, z.name) == 0) return true;
    return false;
}

std::string known_zone_names() {
    std::string names;
    for (const zone_name& z : kZones) names += std::string(names.empty() ? "" : " ") + z.name;
    return names;
}
