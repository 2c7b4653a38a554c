// Demo host: sets up simulated cards behind the simulated USB driver and
// walks a host's road through the library's exports.
#include <cstdio>
#include <cstring>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

void Section(const char *title) { std::printf("\n== %s\n", title); }

// Clock rates on one card of each model: the rate obtained, the rate the
// simulated card's synthesiser then runs at (half the rate on a Keldo
// card) and the window-adjust bits its calibration gave.
void ClockRateSection() {
    Section("Clock rates");
    struct Model {
        const char *kind;
        const char *description;
    };
    const Model models[] = {{"ordinary", "Quorvane_E_SN00224_M2"},
                            {"Keldo", "Quorvane_Z_Keldo_SN0900_M8"},
                            {"OrvikX", "Quorvane_Z_OrvikX1_SN368_M16"}};
    const double requests[] = {25e6, 1e9, 1234567800.0, 2e9, 6e9, 7e9};
    const int count = Quorvane_GetNumCards();  // also brings back the product-word filter
    for (const Model &model : models) {
        int card = 0;
        for (int n = 1; n <= count && n <= 10 && card == 0; ++n) {
            FT_Device_Info_Node details;
            if (Quorvane_GetCardDetails(n, &details) == STATUS_OK &&
                std::strncmp(details.Description, model.description, sizeof details.Description) == 0)
                card = n;
        }
        int simId = -1;
        for (const sim::Device &device : sim::Devices())
            if (std::strncmp(reinterpret_cast<const char *>(device.description.data()),
                             model.description, device.description.size()) == 0)
                simId = device.cardId;
        if (card == 0 || simId < 0) {
            std::printf("%s card %s is not attached\n", model.kind, model.description);
            continue;
        }
        Quorvane_Open(card);
        Quorvane_Initialize(card);
        std::printf("%s card %d (%s):\n", model.kind, card, model.description);
        for (const double request : requests) {
            const double obtained = Quorvane_SetClkRate(card, request);
            const sim::Card &state = sim::CardState(simId);
            if (obtained == 0.0) {
                std::printf("  request %14.2f Hz: refused\n", request);
                continue;
            }
            std::printf("  request %14.2f Hz: obtained %14.2f Hz, synthesiser runs at %14.2f Hz, "
                        "window adjust 0x%02X\n",
                        request, obtained, sim::SynthRate(state), sim::WindowAdjustBits(state));
        }
        Quorvane_Close(card);
    }
}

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
    ClockRateSection();
    return 0;
}
