// The line editor's modes (getstr, doorkit/editor.h) that fields of more
// than one of the door's screens share, built from the mode bits of
// doorkit/input.h. A mode that serves one screen only is named there.
#pragma once
#include <cstdint>

#include "doorkit/input.h"

// A value offered in a bar, replaced as a whole by the first printable key
// (any other key keeps it for editing): the configuration's settings, the
// social security number; every field of the check builds on it.
inline constexpr uint16_t kOfferedMode = MODE_BAR | MODE_EDIT | MODE_AUTODEL;
// The same, letters in capitals: the state and the postal code on the
// check, the message base path and the time zone in the configuration.
inline constexpr uint16_t kOfferedCapsMode = kOfferedMode | MODE_UPPER;
