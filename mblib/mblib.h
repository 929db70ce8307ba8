// The message base library: one include for its users.
#pragma once
#include "mblib/mbadd.h"
#include "mblib/mballoc.h"
#include "mblib/mbopen.h"
#include "mblib/mbread.h"
#include "mblib/mbupkeep.h"
#include "mblib/mbvars.h"
#include "mblib/message.h"
#include "mblib/records.h"
#include "mblib/mbtext.h"
