// The message base library state.
#pragma once
