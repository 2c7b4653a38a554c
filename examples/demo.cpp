// Demo host: sets up simulated cards behind the simulated USB driver and
// walks a host's road through the library's exports.
#include <cstdio>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

void Section(const char *title) { std::printf("\n== %s\n", title); }

// Start-up of card 1: the words its synthesiser latched and the clock they
// give, then a run with a soft trigger and a stop.
void StartUpAndRun() {
    Section("Start-up, clock synthesiser, run and stop");
    Quorvane_GetNumCards();  // the product word as filter
    if (Quorvane_Open(1) != STATUS_OK) {
        std::printf("Quorvane_Open(1) failed\n");
        return;
    }
    int cardId = -1;  // the simulated card behind card 1: the device the last open reached
    for (const auto &call : sim::Log())
        if (call.fn == sim::Fn::Open) cardId = call.cardId;
    const sim::Card &card = sim::CardState(cardId);
    std::printf("Quorvane_Initialize(1) = %d\n", Quorvane_Initialize(1));
    std::printf("register 3 received %zu words; the synthesiser latched:\n", card.controlWords.size());
    for (size_t address = 0; address < card.synth.size(); ++address)
        std::printf("  R%zu = 0x%08X\n", address, card.synth[address]);
    std::printf("clock from these words: %.0f Hz\n", sim::SynthRate(card));
    const int32_t run = Quorvane_Run(1, 1);
    std::printf("Quorvane_Run(1, 1) = %d: register 3 = 0x%08X\n", run, card.registers[3]);
    const int32_t stop = Quorvane_Stop(1);
    std::printf("Quorvane_Stop(1) = %d: register 3 = 0x%08X\n", stop, card.registers[3]);
    Quorvane_Close(1);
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

    StartUpAndRun();
    return 0;
}
