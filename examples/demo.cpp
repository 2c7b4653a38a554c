// Demo host: sets up simulated cards behind the simulated USB driver and
// walks a host's road through the library's exports.
#include <cstdio>
#include <cstring>
#include <vector>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

void Section(const char *title) { std::printf("\n== %s\n", title); }

// The model word a host reads off a card description: the library looks
// for these, case-sensitive, in the description's first 27 characters.
const char *ModelWord(const FT_Device_Info_Node &details) {
    char window[28] = {};
    std::memcpy(window, details.Description, 27);
    if (std::strstr(window, "OrvikX") != nullptr) return "OrvikX";
    if (std::strstr(window, "Orvik") != nullptr) return "Orvik";
    if (std::strstr(window, "Keldo") != nullptr) return "Keldo";
    return "ordinary";
}

// Opens a card, shows its model, resets its FPGA and powers it down,
// printing what the simulated card made of the bit modes, then closes it.
void ShowCardLife(int32_t card, int cardId) {
    const int32_t opened = Quorvane_Open(card);
    FT_Device_Info_Node details;
    if (opened != STATUS_OK || Quorvane_GetCardDetails(card, &details) != STATUS_OK) {
        std::printf("card %d: Quorvane_Open = %d\n", card, opened);
        return;
    }
    std::printf("card %d: %-30.64s model: %s\n", card, details.Description, ModelWord(details));
    const sim::Card &state = sim::CardState(cardId);
    const int32_t reset = Quorvane_Reset_FPGA(card);
    std::printf("  Quorvane_Reset_FPGA = %d: FPGA resets %d, bit mode 0x%02X, powered down %s\n", reset,
                state.fpgaResets, state.bitMode, state.poweredDown ? "yes" : "no");
    const int32_t down = Quorvane_PWR_DWN(card);
    std::printf("  Quorvane_PWR_DWN    = %d: CBUS levels 0x%X, bit mode 0x%02X, powered down %s\n", down,
                state.cbusLevels, state.bitMode, state.poweredDown ? "yes" : "no");
    std::printf("  Quorvane_Close      = %d\n", Quorvane_Close(card));
}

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

// Serial numbers from the descriptions, then what a card has sent back:
// the driver's queue status and one 32-bit read-back, first byte most
// significant.
void ShowSerialsAndReadBack() {
    Section("Serial numbers, queue status and read-back");
    const int32_t count = Quorvane_GetNumCards();
    for (int32_t card = 1; card <= count; ++card)
        std::printf("Qvn_SerNum(%d) = %d\n", card, Qvn_SerNum(card));
    if (Quorvane_Open(1) != STATUS_OK) return;
    const sim::Card *state = SimulatedCard(1);
    if (state == nullptr) return;
    for (const auto &device : sim::Devices())
        if (&sim::CardState(device.cardId) == state) sim::QueueReceive(device.cardId, {0x0C, 0x00, 0x01, 0x00});
    uint32_t rx = 0, tx = 0, event = 0, value = 0;
    const int32_t status = Quorvane_GetStatus(1, &rx, &tx, &event);
    std::printf("Quorvane_GetStatus(1) = %d: %u bytes waiting\n", status, rx);
    const int32_t read = Quorvane_Read_Reg(1, &value);
    std::printf("Quorvane_Read_Reg(1) = %d: 0x%08X (received 0C 00 01 00)\n", read, value);
    Quorvane_Close(1);
}

}  // namespace

int main() {
    sim::Reset();
    const int ordinary = sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2", "QV00224"));
    sim::AddDevice(sim::Described("Zephyr_A_SN0007", "ZP0007"));
    const int orvikB = sim::AddDevice(sim::Described("Quorvane_Z_OrvikB_SN0243_M16", "QV00243"));
    const int keldo = sim::AddDevice(sim::Described("Quorvane_Z_Keldo_SN0900_M8", "QV00900"));
    const int orvikX = sim::AddDevice(sim::Described("Quorvane_Z_OrvikX1_SN368_M16", "QV00368"));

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

    Section("Models, FPGA reset and power-down");
    ShowCardLife(1, ordinary);
    ShowCardLife(2, orvikB);
    ShowCardLife(3, keldo);
    ShowCardLife(4, orvikX);
    std::printf("Quorvane_Reset_FPGA(5) = %d (no card open there)\n", Quorvane_Reset_FPGA(5));
    StartUpAndRun();
    ClockRateSection();
    ShowWaveformLoading();
    ShowSerialsAndReadBack();
    return 0;
}
