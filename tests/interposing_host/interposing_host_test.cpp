// A host that defines Quorvane_Write_Reg itself, as a logging wrapper or a
// shim would. Its definition takes the name process-wide, yet the library's
// own steps must still reach the card through the library's own write.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {
int hostWrites = 0;
}  // namespace

// Records that it was called and sends nothing.
extern "C" int32_t Quorvane_Write_Reg(int32_t, uint8_t, uint32_t) {
    ++hostWrites;
    return STATUS_OK;
}

namespace {

TEST(InterposingHost, InitializeAndRunReachTheCardThroughTheLibrarysOwnWrite) {
    // Without this the test would pass whatever the library binds to.
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "Quorvane_Write_Reg"), reinterpret_cast<void *>(&Quorvane_Write_Reg))
        << "the host's Quorvane_Write_Reg is not the process-wide definition";
    hostWrites = 0;
    sim::Reset();
    const int card = sim::AddDevice(sim::Described("Quorvane_E_SN00224_M2"));
    ASSERT_EQ(Quorvane_GetNumCards(), 1);
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    EXPECT_EQ(Quorvane_Initialize(1), STATUS_OK);
    const sim::Card &state = sim::CardState(card);
    EXPECT_EQ(state.registers[3], 0x0C000100u);
    const size_t controlWordsBeforeRun = state.controlWords.size();
    EXPECT_EQ(Quorvane_Run(1, 1), 0);
    EXPECT_GT(state.controlWords.size(), controlWordsBeforeRun);
    EXPECT_EQ(state.registers[3], 0x0C080100u);
    EXPECT_EQ(hostWrites, 0);
    EXPECT_EQ(Quorvane_Close(1), STATUS_OK);
}

}  // namespace
