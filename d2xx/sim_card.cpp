// A simulated card decodes every write into what it then holds: register
// frames into its register file, the serial lines of control register 3
// into its clock synthesiser's registers, segment-table blocks into its
// sequencer table, and memory-image blocks into one of its six sample
// memories, chosen by the half and bank bits of control register 3.
#include <algorithm>
#include <cmath>

#include "d2xx/sim_card.h"

namespace sim {
namespace {

constexpr uint8_t CBUS2 = 0x04, CBUS3 = 0x08;
constexpr uint32_t SYNTH_CLK = 0x10, SYNTH_DATA = 0x20, SYNTH_LE = 0x100;
constexpr uint32_t MEM_HALF = 0x2000000;
constexpr unsigned MEM_BANK_SHIFT = 26;
constexpr uint32_t CODE_SEG_TABLE = 10, CODE_MEM_IMAGE = 11;
constexpr int REG_XFER_LEN = 2, REG_CONTROL = 3;

uint32_t Le32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// The synthesiser shifts DATA in on each rising CLK edge and, on a rising
// LE edge, latches the 32 bits into the register that the low three bits name.
// An LE edge with no bit shifted in since the last latch would load the same
// register with the same word again, so it is not counted as a latch.
void DriveSynthLines(Card &card, uint32_t before, uint32_t after) {
    if (!(before & SYNTH_CLK) && (after & SYNTH_CLK)) {
        card.synthShift = card.synthShift << 1 | ((after & SYNTH_DATA) ? 1u : 0u);
        ++card.synthBits;
    }
    if (!(before & SYNTH_LE) && (after & SYNTH_LE) && card.synthBits > 0) {
        const uint32_t address = card.synthShift & 7;
        if (address < card.synth.size()) {
            card.synth[address] = card.synthShift;
            card.synthLatched[address] = true;
        }
        card.synthWords.push_back(card.synthShift);
        card.synthBits = 0;
    }
}

void WriteRegister(Card &card, uint32_t reg, uint32_t value) {
    const uint32_t before = card.registers[reg];
    card.registers[reg] = value;
    ++card.registerWrites[reg];
    if (reg == REG_CONTROL) {
        card.controlWords.push_back(value);
        DriveSynthLines(card, before, value);
    }
}

void ReceiveSegmentTable(Card &card, const uint8_t *payload, uint32_t length) {
    if (length % 8 != 0 || card.registers[REG_XFER_LEN] != length / 4) ++card.malformedWrites;
    card.segmentTable.clear();
    for (uint32_t offset = 0; offset + 8 <= length; offset += 8)
        card.segmentTable.push_back(uint64_t(Le32(payload + offset)) |
                                    uint64_t(Le32(payload + offset + 4)) << 32);
    ++card.segmentTableLoads;
}

void ReceiveMemoryImage(Card &card, const uint8_t *payload, uint32_t length) {
    const uint32_t words = length / 2;
    const uint32_t announced = card.registers[REG_XFER_LEN];
    if (length % 2 != 0 || words != announced + 1) ++card.malformedWrites;
    const uint32_t control = card.registers[REG_CONTROL];
    const uint32_t half = (control & MEM_HALF) ? 1 : 0;
    const uint32_t bank = (control >> MEM_BANK_SHIFT) & 3;
    std::vector<uint16_t> image(words);
    for (uint32_t i = 0; i < words; ++i)
        image[i] = uint16_t(payload[2 * i] | payload[2 * i + 1] << 8);
    const uint32_t kept = std::min(announced, words);
    card.lastImageClosing.assign(image.begin() + kept, image.end());
    image.resize(kept);
    if (bank == 3) {
        ++card.strayImages;
        return;
    }
    card.memory[half][bank] = std::move(image);
    ++card.memoryLoads[half][bank];
}

}  // namespace

void ApplyBitMode(Card &card, uint8_t mask, uint8_t mode) {
    card.bitMode = mode;
    if (mode == FT_BITMODE_CBUS_BITBANG) {
        // The high nibble makes a pin an output; an input pin floats high on
        // its pull-up, so only outputs can be driven low.
        const uint8_t outputs = mask >> 4;
        const uint8_t levels = uint8_t(((mask & outputs) | ~outputs) & 0x0F);
        // The reset pulse: CBUS2 raised and lowered again while CBUS3 stays high.
        const bool cbus3 = levels & CBUS3, cbus2 = levels & CBUS2;
        const bool wasCbus2 = card.cbusLevels & CBUS2;
        if (!cbus3) card.resetPulse = 0;
        else if (cbus2 && !wasCbus2) card.resetPulse = 1;
        else if (!cbus2 && wasCbus2 && card.resetPulse == 1) card.resetPulse = 2;
        card.cbusLevels = levels;
        card.poweredDown = levels == 0;
        return;
    }
    if (mode == FT_BITMODE_SYNC_FIFO && card.resetPulse == 2) {
        ++card.fpgaResets;
        card.registers.fill(0);  // the FPGA comes out of reset with cleared registers
    }
    card.resetPulse = 0;
}

void ReceiveWrite(Card &card, const uint8_t *bytes, uint32_t length) {
    if (length == 4) {
        WriteRegister(card, 0, Le32(bytes));
        return;
    }
    if (length < 8 || (Le32(bytes) & 0xFFFFFF) != 0) {
        ++card.malformedWrites;
        return;
    }
    const uint32_t code = Le32(bytes) >> 24;
    if (code >= 1 && code <= 9 && length == 8)
        WriteRegister(card, code, Le32(bytes + 4));
    else if (code == CODE_SEG_TABLE)
        ReceiveSegmentTable(card, bytes + 4, length - 4);
    else if (code == CODE_MEM_IMAGE)
        ReceiveMemoryImage(card, bytes + 4, length - 4);
    else
        ++card.malformedWrites;
}

double SynthRate(const Card &card) {
    const uint32_t k = (card.synth[4] >> 20) & 7;
    const uint32_t integer = (card.synth[0] >> 15) & 0xFFFF;
    const uint32_t frac = (card.synth[0] >> 3) & 0xFFF;
    const uint32_t mod = (card.synth[1] >> 3) & 0xFFF;
    const double multiplier = integer + (mod == 0 ? 0.0 : double(frac) / double(mod));
    return 10e6 * multiplier / std::ldexp(1.0, int(k));
}

uint8_t WindowAdjustBits(const Card &card) {
    const uint32_t control = card.registers[REG_CONTROL];
    return uint8_t(((control >> 12) & 3) << 4 | ((control >> 14) & 3));
}

}  // namespace sim
