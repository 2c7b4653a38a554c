// The shipped shared library, driven only through its exports against the
// simulated driver.
#include <gtest/gtest.h>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

// "Other_A" is not counted, so the only card is number 1. A second close reports STATUS_NOT_OPEN,
// and no simulated handle stays open.
TEST(SharedLibrary, CountsOpensAndClosesThroughItsExports) {
    sim::Reset();
    const int card = sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2"));
    sim::AddDevice(sim::Described("Other_A"));
    EXPECT_EQ(Quorvane_GetNumCards(), 1);
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    FT_Device_Info_Node details{};
    ASSERT_EQ(Quorvane_GetCardDetails(1, &details), STATUS_OK);
    EXPECT_STREQ(details.Description, "Quorvane_E_SN00224_M2");
    EXPECT_EQ(Quorvane_Close(1), STATUS_OK);
    EXPECT_EQ(Quorvane_Close(1), STATUS_NOT_OPEN);
    EXPECT_EQ(sim::OpenHandleCount(), 0u);
    (void)card;
}

// Initialising resets the FPGA once and sets the synthesiser to six startup words that the
// simulation reads as 2 GHz. Run with flag 1 sets bit 0x80000 of register 3, and Stop clears it
// again.
TEST(SharedLibrary, InitialisesACardAndRunsIt) {
    sim::Reset();
    const int card = sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2"));
    ASSERT_EQ(Quorvane_GetNumCards(), 1);
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    ASSERT_EQ(Quorvane_Initialize(1), STATUS_OK);
    const sim::Card &state = sim::CardState(card);
    EXPECT_EQ(state.fpgaResets, 1);
    const uint32_t startup[6] = {0x00C80000, 0x80000141, 0x00015E42, 0xE9000013, 0x619161DC, 0x00400005};
    for (int address = 0; address < 6; ++address) EXPECT_EQ(state.synth[address], startup[address]);
    EXPECT_DOUBLE_EQ(sim::SynthRate(state), 2e9);
    EXPECT_EQ(state.registers[3], 0x0C000100u);
    EXPECT_EQ(state.registers[7], 3u);
    EXPECT_EQ(Quorvane_Run(1, 1), 0);
    EXPECT_EQ(state.registers[3], 0x0C080100u);
    EXPECT_EQ(Quorvane_Stop(1), 0);
    EXPECT_EQ(state.registers[3], 0x0C000100u);
    EXPECT_EQ(Quorvane_PWR_DWN(1), 0);
    EXPECT_TRUE(state.poweredDown);
    EXPECT_EQ(Quorvane_Close(1), STATUS_OK);
}

}  // namespace
