// The shipped shared library, driven only through its exports against the
// simulated driver.
#include <gtest/gtest.h>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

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

}  // namespace
