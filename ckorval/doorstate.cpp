#include "ckorval/doorstate.h"

#include "ckorval/record.h"

namespace door {

// Constant-initialised, so the references to their members hold from the
// start, whatever order the translation units are initialised in.
constinit DoorState state;
constinit TransTable table;
std::string run_notes;

const char* const door_version = "1.2b";

#ifndef CKORVAL_SUPPORT_PHONE
#define CKORVAL_SUPPORT_PHONE "1-800-555-0100"
#endif
const char* const support_phone = CKORVAL_SUPPORT_PHONE;

void reset_doorstate() {
    state = DoorState{};
    table = TransTable{};
    run_notes.clear();
}

}  // namespace door
