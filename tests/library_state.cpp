// Load-time state of every module of the library, for test isolation.
#include <cstring>

#include "calibration/model_flags.h"
#include "card/clock_synthesiser.h"
#include "card/registers.h"
#include "link/device_link.h"
#include "link/handle_lookup.h"
#include "tests/fixture.h"

// The handle loop includes slot 0 because card numbers start at 1 within an array of MAX_CARDS +
// 1; an empty filter is the load-time value that the Counting tests expect.
void ResetLibraryState() {
    SetCardNameFilter("");
    std::memset(&DeviceInfo, 0, sizeof DeviceInfo);
    for (int32_t card = 0; card <= MAX_CARDS; ++card) CardHandles[card] = nullptr;
    IsOrvik = IsOrvikX = IsKeldo = 0;
    for (uint32_t &shadow : RegisterShadow) shadow = 0;
    for (uint32_t &word : SynthWords) word = 0;
    Ext10MHzSelected = 0;
}
