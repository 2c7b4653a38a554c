// Clock-rate programming: the synthesiser setting for a requested rate and
// the window-adjust bits that the card's calibration gives for it.
#include <cmath>
#include <cstring>

#include "calibration/model_flags.h"
#include "calibration/window_adjust.h"
#include "card/clock_rate.h"
#include "card/clock_search.h"
#include "card/clock_synthesiser.h"
#include "card/registers.h"

namespace {

constexpr double MIN_RATE_HZ = 25e6;
constexpr double MAX_RATE_HZ = 6e9;
constexpr double ORVIKX_RATE_HZ = 4e9;  // an OrvikX card runs at this rate whatever is asked
constexpr double REFUSED_RATE = 0.0;

// Fields of the synthesiser words; every other bit is kept from the saved word.
constexpr int K_SLOT = 4, INT_FRAC_SLOT = 0, MOD_SLOT = 1;
constexpr uint32_t K_KEEP = 0xFF8FFFFF, INT_KEEP = 0x80007FFF, FRAC_KEEP = 0xFFFF8007,
                   MOD_KEEP = 0xFFFF8007;
constexpr unsigned K_SHIFT = 20, INT_SHIFT = 15, FRAC_SHIFT = 3, MOD_SHIFT = 3;

void ProgramSynthesiser(int32_t card, const ClockSetting &setting) {
    WriteSynthWord(card, (SynthWords[K_SLOT] & K_KEEP) | setting.k << K_SHIFT);
    WriteSynthWord(card, (SynthWords[INT_FRAC_SLOT] & INT_KEEP) | setting.INT << INT_SHIFT);
    const auto fracWord = [] { return (SynthWords[INT_FRAC_SLOT] & FRAC_KEEP); };
    const auto modWord = [] { return (SynthWords[MOD_SLOT] & MOD_KEEP); };
    WriteSynthWord(card, fracWord() | setting.FRAC << FRAC_SHIFT);
    WriteSynthWord(card, modWord() | setting.MOD << MOD_SHIFT);
    // The fraction and the modulus go out twice, each time from the word as it now stands.
    WriteSynthWord(card, fracWord() | setting.FRAC << FRAC_SHIFT);
    WriteSynthWord(card, modWord() | setting.MOD << MOD_SHIFT);
}

// One nibble of the code drives a pair of bits: its bit 0 the lower, its
// bit 1 the upper; a nibble above 3 leaves the pair alone.
void WriteWindowAdjustPair(int32_t card, uint32_t nibble, uint32_t lowerBit, uint32_t upperBit) {
    if (nibble > 3) return;
    ChangeControlBits(card, lowerBit, nibble & 1);
    ChangeControlBits(card, upperBit, nibble & 2);
}

void WriteWindowAdjust(int32_t card, double lookupRate) {
    FT_Device_Info_Node record;
    if (Quorvane_GetCardDetails(card, &record) != STATUS_OK) return;
    const size_t length = strnlen(record.Description, sizeof record.Description);
    WriteWindowAdjustCode(card, LookupWindowAdjust(record.Description, length, lookupRate));
}

}  // namespace

void WriteWindowAdjustCode(int32_t card, uint8_t code) {
    WriteWindowAdjustPair(card, code >> 4, CTRL_WINADJ_A0, CTRL_WINADJ_A1);
    WriteWindowAdjustPair(card, code & 0x0F, CTRL_WINADJ_B0, CTRL_WINADJ_B1);
}

extern "C" QUORVANE_API double Quorvane_SetClkRate(int32_t card, double rate) {
    if (IsOrvikX) rate = ORVIKX_RATE_HZ;
    // A rate that is not a number is refused like one out of range.
    if (std::isnan(rate) || rate < MIN_RATE_HZ || rate > MAX_RATE_HZ) return REFUSED_RATE;
    const double target = IsKeldo ? rate * 0.5 : rate;
    const ClockSetting setting = FindClockSetting(target);
    ProgramSynthesiser(card, setting);
    const double obtained = IsKeldo ? setting.f * 2.0 : setting.f;
    WriteWindowAdjust(card, IsKeldo ? target * 2.0 : rate);
    return obtained;
}
