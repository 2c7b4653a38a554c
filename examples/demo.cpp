// Demo host: sets up simulated cards behind the simulated USB driver and
// walks a host's road through the library's exports.
#include <cstdio>
#include <cstring>
#include <vector>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

void Section(const char *title) { std::printf("\n== %s\n", title); }

// The simulated card behind a card number, found by its description.
const sim::Card *SimulatedCard(int32_t card) {
    FT_Device_Info_Node details;
    if (Quorvane_GetCardDetails(card, &details) != STATUS_OK) return nullptr;
    for (const sim::Device &device : sim::Devices())
        if (std::strncmp(reinterpret_cast<const char *>(device.description.data()), details.Description,
                         sizeof details.Description) == 0)
            return &sim::CardState(device.cardId);
    return nullptr;
}

void PrintTable(const sim::Card &state) {
    std::printf("  segment table (%zu entries):\n", state.segmentTable.size());
    for (uint64_t entry : state.segmentTable)
        std::printf("    0x%016llX  end %5llu  loops %5llu  second %5llu  next waits %llu\n",
                    static_cast<unsigned long long>(entry), static_cast<unsigned long long>(entry & 0x7FFFF),
                    static_cast<unsigned long long>(entry >> 19 & 0xFFFF),
                    static_cast<unsigned long long>(entry >> 35 & 0xFFFF),
                    static_cast<unsigned long long>(entry >> 51 & 1));
    std::printf("  registers 4, 5, 6: 0x%08X 0x%08X 0x%08X\n", state.registers[4], state.registers[5],
                state.registers[6]);
}

// The three images of one channel, A0 to A2, by (half, bank) of the memory
// that holds each: its length and its words from the leading through the
// trailing fill.
void PrintMemories(const sim::Card &state, const int (&memories)[3][2], size_t dataWords) {
    for (int image = 0; image < 3; ++image) {
        const std::vector<uint16_t> &words = state.memory[memories[image][0]][memories[image][1]];
        if (words.size() < 15 + dataWords) continue;
        std::printf("  A%d (nibble %d) in half %d bank %d, %zu words: fill %04X |", image, image,
                    memories[image][0], memories[image][1], words.size(), words[0]);
        for (size_t w = 14; w < 14 + dataWords; ++w) std::printf(" %04X", words[w]);
        std::printf(" | fill %04X, zeros\n", words[14 + dataWords]);
    }
}

void ShowWaveformLoading() {
    Section("Waveform loading");
    Quorvane_GetNumCards();
    if (Quorvane_Open(1) != STATUS_OK) return;
    const sim::Card *state = SimulatedCard(1);
    if (state == nullptr) return;
    Quorvane_Initialize(1);
    std::vector<uint16_t> ramp(32);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint16_t(0x100 * (i % 16) + i);
    std::printf("Quorvane_CreateSingleSegment(1, channel 1, 32 samples, 2 loops, start 0x000, end 0x800) = %d\n",
                Quorvane_CreateSingleSegment(1, 1, 32, 2, 0x000, 0x800, ramp.data(), 0));
    PrintTable(*state);
    const int channel1[3][2] = {{0, 1}, {1, 0}, {0, 0}};
    PrintMemories(*state, channel1, 8);

    std::vector<uint16_t> rise(32), fall(16);
    for (size_t i = 0; i < rise.size(); ++i) rise[i] = uint16_t(0x80 * i);
    for (size_t i = 0; i < fall.size(); ++i) fall[i] = uint16_t(0xF00 - 0xF0 * i);
    const TSegment segments[] = {{rise.data(), 32, 3, 0, 0}, {fall.data(), 16, 4, 1, 0}};
    std::printf("Quorvane_CreateSegments(1, channel 2, {32 samples x3, 16 samples waiting for a trigger}, "
                "repeat last) = %d\n",
                Quorvane_CreateSegments(1, 2, 2, 0x000, 0x000, segments, 1));
    PrintTable(*state);
    const int channel2[3][2] = {{1, 2}, {0, 2}, {1, 1}};
    PrintMemories(*state, channel2, 12);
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
    ShowWaveformLoading();
    return 0;
}
