// Card registers, their shadow copies, and the bits of control register 3.
#pragma once

#include <cstdint>

#include "card/quorvane_lib.h"

constexpr uint8_t REG_XFER_LEN = 2;      // length of the next block transfer
constexpr uint8_t REG_CONTROL = 3;       // control register
constexpr uint8_t REG_SEQ_END = 4;       // end address of the table's last entry, last data index
constexpr uint8_t REG_SEQ_FIRST_LO = 5;  // first segment-table entry, low word
constexpr uint8_t REG_SEQ_FIRST_HI = 6;  // first segment-table entry, high word
constexpr uint8_t REG_MARKER2 = 7;       // marker-2 position plus 3
constexpr uint8_t SHADOWED_REGISTERS = 8;

constexpr uint32_t CTRL_SYNTH_CLK = 0x10;
constexpr uint32_t CTRL_SYNTH_DATA = 0x20;
constexpr uint32_t CTRL_SYNTH_LE = 0x100;
constexpr uint32_t CTRL_EXT_10MHZ = 0x400;
constexpr uint32_t CTRL_WINADJ_A0 = 0x1000;
constexpr uint32_t CTRL_WINADJ_A1 = 0x2000;
constexpr uint32_t CTRL_WINADJ_B0 = 0x4000;
constexpr uint32_t CTRL_WINADJ_B1 = 0x8000;
constexpr uint32_t CTRL_SOFT_TRIG = 0x10000;
constexpr uint32_t CTRL_INT_TRIG = 0x20000;
constexpr uint32_t CTRL_RUN = 0x80000;
constexpr uint32_t CTRL_SEQ_RESET = 0x100000;
constexpr uint32_t CTRL_SEQ_CLOCK = 0x200000;
constexpr uint32_t CTRL_SEQ_MODE = 0x400000;
constexpr uint32_t CTRL_DEBUG = 0x800000;
constexpr uint32_t CTRL_MEM_HALF = 0x2000000;
constexpr uint32_t CTRL_MEM_BANK = 0xC000000;  // bits 26 and 27
constexpr unsigned CTRL_MEM_BANK_SHIFT = 26;

// Last value written successfully to each of registers 0..7 of any card.
extern uint32_t RegisterShadow[SHADOWED_REGISTERS];

// Read-modify-write of control register 3: the word is built from the
// shadow at this moment; the shadow follows only a successful write.
void SetControlBits(int32_t card, uint32_t mask);
void ClearControlBits(int32_t card, uint32_t mask);
void ChangeControlBits(int32_t card, uint32_t mask, bool set);
