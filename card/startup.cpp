// Start-up: FPGA reset, register defaults and the synthesiser's start-up
// words; the choice of the 10 MHz reference; the synthesiser's serial
// interface.
#include "card/clock_synthesiser.h"
#include "card/no_throw.h"
#include "card/product.h"
#include "card/registers.h"
#include "link/device_link.h"

uint32_t SynthWords[SYNTH_REGISTERS];
int32_t Ext10MHzSelected;

namespace {

constexpr uint32_t CONTROL_DEFAULT = 0x0C000100;  // latch idle high, memory bank 3
constexpr uint32_t MARKER2_DEFAULT = 3;
constexpr uint8_t UNREACHABLE_REGISTER = 15;  // asked for, refused by the link

// Start-up words in the order sent (addresses 5 down to 0), per reference.
constexpr uint32_t STARTUP_WORDS_INTERNAL[SYNTH_REGISTERS] = {
    0x00400005, 0x619161DC, 0xE9000013, 0x00015E42, 0x80000141, 0x00C80000};
constexpr uint32_t STARTUP_WORDS_EXTERNAL[SYNTH_REGISTERS] = {
    0x00400005, 0x619161DC, 0xE9000013, 0x00004E42, 0x80000001, 0x00C80000};

void WriteRegisterDefaults(int32_t card) {
    const uint32_t defaults[SHADOWED_REGISTERS] = {0, 0, 0, CONTROL_DEFAULT, 0, 0, 0, MARKER2_DEFAULT};
    for (uint8_t reg = 0; reg < SHADOWED_REGISTERS; ++reg) Quorvane_Write_Reg(card, reg, defaults[reg]);
    Quorvane_Write_Reg(card, UNREACHABLE_REGISTER, 0);
}

}  // namespace

void WriteSynthWord(int32_t card, uint32_t word) {
    const uint32_t address = word & 7;
    // Addresses 6 and 7 name no synthesiser register: such a word is shifted out but not kept.
    if (address < SYNTH_REGISTERS) SynthWords[address] = word;
    SetControlBits(card, CTRL_SYNTH_LE);
    ClearControlBits(card, CTRL_SYNTH_CLK);
    ClearControlBits(card, CTRL_SYNTH_LE);
    for (int bit = 31; bit >= 0; --bit) {
        ChangeControlBits(card, CTRL_SYNTH_DATA, (word >> bit) & 1);
        SetControlBits(card, CTRL_SYNTH_CLK);
        ClearControlBits(card, CTRL_SYNTH_CLK);
    }
    SetControlBits(card, CTRL_SYNTH_LE);
}

extern "C" QUORVANE_API int32_t Quorvane_Initialize(int32_t card) {
    // The product word fits the string's own storage; should copying it
    // ever throw, the old filter stays and start-up goes on.
    NoThrow(0, [] {
        SetCardNameFilter(PRODUCT_WORD);
        return 0;
    });
    for (uint32_t &word : SynthWords) word = 0;
    const int32_t status = Quorvane_Reset_FPGA(card);
    if (status != STATUS_OK) return status;
    WriteRegisterDefaults(card);
    const uint32_t *words = Ext10MHzSelected ? STARTUP_WORDS_EXTERNAL : STARTUP_WORDS_INTERNAL;
    for (int i = 0; i < SYNTH_REGISTERS; ++i) WriteSynthWord(card, words[i]);
    return STATUS_OK;
}

extern "C" QUORVANE_API int32_t Quorvane_Ext10MHz(int32_t card, int32_t external) {
    if (card < 1) return STATUS_BAD_CARD;
    Ext10MHzSelected = external != 0 ? 1 : 0;
    Quorvane_Initialize(card);
    ChangeControlBits(card, CTRL_EXT_10MHZ, external != 0);
    return 0;
}
