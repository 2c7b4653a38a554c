// Trigger source, run, stop, soft trigger, debug bit and marker 2. Each
// step is one write of control register 3 built from its shadow; no
// status of these writes is reported.
#include "card/registers.h"

namespace {

constexpr int SEQ_CLOCKS_IN_RESET = 4;
constexpr int SEQ_CLOCKS_AFTER_RESET = 3;
constexpr uint32_t MARKER2_OFFSET = 3;

// Each pulse is two full register writes, CTRL_SEQ_CLOCK raised and then lowered.
void PulseSequencerClock(int32_t card, int pulses) {
    for (int i = 0; i < pulses; ++i) {
        SetControlBits(card, CTRL_SEQ_CLOCK);
        ClearControlBits(card, CTRL_SEQ_CLOCK);
    }
}

}  // namespace

extern "C" QUORVANE_API int32_t Quorvane_SelExtTrig(int32_t card, uint8_t external) {
    // The internal-trigger bit is set when external is 0 and cleared for any non-zero value.
    ChangeControlBits(card, CTRL_INT_TRIG, external == 0);
    return 0;
}

extern "C" QUORVANE_API int32_t Quorvane_Stop(int32_t card) {
    ClearControlBits(card, CTRL_RUN);
    return 0;
}

extern "C" QUORVANE_API int32_t Quorvane_Debug(int32_t card, int32_t on) {
    ChangeControlBits(card, CTRL_DEBUG, on == 1);
    return 0;
}

extern "C" QUORVANE_API int32_t Quorvane_SoftTrigger(int32_t card) {
    // Saved before the trigger source is forced to internal. Writing it back at the end restores
    // the host's trigger selection and soft-trigger bit.
    const uint32_t saved = RegisterShadow[REG_CONTROL];
    SetControlBits(card, CTRL_INT_TRIG);
    // Clearing first makes the following set a low-to-high edge even when the bit was left set.
    ClearControlBits(card, CTRL_SOFT_TRIG);
    SetControlBits(card, CTRL_SOFT_TRIG);
    ClearControlBits(card, CTRL_SOFT_TRIG);
    Quorvane_Write_Reg(card, REG_CONTROL, saved);
    return 0;
}

extern "C" QUORVANE_API int32_t Quorvane_Run(int32_t card, uint8_t softTrigger) {
    // The sequencer reset is held for four clock pulses, released, and followed by three more
    // pulses before CTRL_RUN is set.
    SetControlBits(card, CTRL_SEQ_RESET);
    PulseSequencerClock(card, SEQ_CLOCKS_IN_RESET);
    ClearControlBits(card, CTRL_SEQ_RESET);
    PulseSequencerClock(card, SEQ_CLOCKS_AFTER_RESET);
    SetControlBits(card, CTRL_RUN);
    if (softTrigger != 0) Quorvane_SoftTrigger(card);
    return 0;
}

extern "C" QUORVANE_API int32_t Quorvane_Place_MRK2(int32_t card, int32_t position) {
    // Card numbers below 1 are refused before any write; other numbers are not checked here.
    if (card < 1) return STATUS_BAD_CARD;
    // Position 10 is written as 13; a negative position wraps through the unsigned conversion.
    Quorvane_Write_Reg(card, REG_MARKER2, uint32_t(position) + MARKER2_OFFSET);
    return 0;
}
