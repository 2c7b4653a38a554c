// Demo host: sets up simulated cards behind the simulated USB driver and
// walks a host's road through the library's exports.
#include <cstdio>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

void Section(const char *title) { std::printf("\n== %s\n", title); }

}  // namespace

int main() {
    sim::Reset();
    sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2", "QV00224"));
    sim::AddDevice(sim::Described("Zephyr_A_SN0007", "ZP0007"));
    sim::AddDevice(sim::Described("Quorvane_Z_OrvikB_SN0243_M16", "QV00243"));
    sim::AddDevice(sim::Described("Quorvane_Z_Keldo_SN0900_M8", "QV00900"));
    sim::AddDevice(sim::Described("Quorvane_Z_OrvikX1_SN368_M16", "QV00368"));

    Section("Counting");
    std::printf("attached devices: %zu\n", sim::Devices().size());
    std::printf("Quorvane_GetNumCards() = %d\n", Quorvane_GetNumCards());
    SetCardName("zephyr");
    std::printf("SetCardName(\"zephyr\"): Quorvane_Open(1) = %d\n", Quorvane_Open(1));
    FT_Device_Info_Node details;
    if (Quorvane_GetCardDetails(1, &details) == STATUS_OK)
        std::printf("  card 1 under this filter: %.64s\n", details.Description);
    Quorvane_Close(1);
    SetCardName("Quorvane_E");
    std::printf("SetCardName(\"Quorvane_E\"): Quorvane_Open(1) = %d (no card matches)\n",
                Quorvane_Open(1));
    std::printf("Quorvane_GetNumCards() = %d (the product word again)\n", Quorvane_GetNumCards());
    return 0;
}
