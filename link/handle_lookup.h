// Handle lookup shared by every operation on an open card.
#pragma once

#include <cstdint>

#include "d2xx/ftd2xx.h"

extern FT_HANDLE CardHandles[];

// The stored handle of an open card; null for a card number that is not
// open or lies outside 1 to 10.
FT_HANDLE LookupHandle(int32_t card);
