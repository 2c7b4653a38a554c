// Counting cards and the card-name filter at the host boundary.
#include <cstring>

#include "tests/fixture.h"

namespace {

// Each test starts from SimTest's reset driver and the library's load-time state, so the card-name
// filter begins empty and no card is counted or open.
class Counting : public SimTest {};

TEST_F(Counting, CountsProductWordDevicesOnly) {
    EXPECT_EQ(Quorvane_GetNumCards(), 0);
    AddCard("Quorvane_E_SN00224_M2");
    AddCard("Other_E_SN1");
    AddCard("quorvane_B2_SN00102");
    AddCard("QuorvaneX_E");
    AddCard("quorvane");
    EXPECT_EQ(Quorvane_GetNumCards(), 3);
}

// The failed count returns 0 rather than the driver code, yet it still replaces the "Other" filter
// with the product word, so the later Open finds the Quorvane card.
TEST_F(Counting, DriverFailureGivesZeroAndStillSetsTheFilter) {
    AddCard("Quorvane_E_SN1");
    SetCardName("Other");
    sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);
    EXPECT_EQ(Quorvane_GetNumCards(), 0);
    EXPECT_EQ(Quorvane_Open(1), STATUS_OK) << "the filter is the product word again";
}

// All twelve matches are counted, but only ten card numbers exist, so cards 11 and 12 are refused
// with STATUS_BAD_CARD before any driver Open call.
TEST_F(Counting, TwelveCardsAreCountedButElevenAndTwelveReachNothing) {
    for (int i = 0; i < 12; ++i) AddCard("Quorvane_E_SN" + std::to_string(i));
    EXPECT_EQ(Quorvane_GetNumCards(), 12);
    EXPECT_EQ(Quorvane_Open(11), STATUS_BAD_CARD);
    EXPECT_EQ(Quorvane_Open(12), STATUS_BAD_CARD);
    EXPECT_EQ(CountOf(sim::Fn::Open), 0u);
}

// Without a count the filter is still the empty load-time one, which does not match
// "Quorvane_E_SN1", so Open reports no cards.
TEST_F(Counting, FilterAtLoadIsEmpty) {
    AddCard("Quorvane_E_SN1");
    EXPECT_EQ(Quorvane_Open(1), STATUS_NO_CARDS);
}

// SetCardName's filter folds a..z case, so "zephyr" makes the Zephyr device card 1; the next count
// puts the product word back, so card 1 is then the Quorvane device.
TEST_F(Counting, SetCardNameSelectsAnotherFamilyUntilTheNextCount) {
    const int quorvane = AddCard("Quorvane_E_SN1");
    const int other = AddCard("Zephyr_A_SN7");
    SetCardName("zephyr");
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    EXPECT_EQ(CallsOf(sim::Fn::Open).back().cardId, other);
    EXPECT_EQ(Quorvane_GetNumCards(), 1);
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    EXPECT_EQ(CallsOf(sim::Fn::Open).back().cardId, quorvane);
}

// The count at the top of each pass restores the product word first, showing that null and "" each
// set the empty filter themselves; "_blank", whose text before the underscore is empty, is what
// that filter matches.
TEST_F(Counting, NullOrEmptyNameIsTheEmptyFilter) {
    AddCard("Quorvane_E_SN1");
    for (const char *name : {static_cast<const char *>(nullptr), ""}) {
        Quorvane_GetNumCards();
        SetCardName(name);
        EXPECT_EQ(Quorvane_Open(1), STATUS_NO_CARDS);
    }
    AddCard("_blank");
    SetCardName(nullptr);
    EXPECT_EQ(Quorvane_Open(1), STATUS_OK);
}

// Overwriting the host's buffer after the call does not change the match, so the filter holds its
// own copy of the text.
TEST_F(Counting, FilterIsACopyOfTheHostText) {
    AddCard("Zephyr_A");
    char name[16];
    std::strcpy(name, "Zephyr");
    SetCardName(name);
    std::memset(name, 'x', sizeof name - 1);
    EXPECT_EQ(Quorvane_Open(1), STATUS_OK);
}

// The compared prefix always stops at the first underscore, so a filter containing one can never
// equal it.
TEST_F(Counting, NameWithUnderscoreMatchesNothing) {
    AddCard("Quorvane_E");
    SetCardName("Quorvane_E");
    EXPECT_EQ(Quorvane_Open(1), STATUS_NO_CARDS);
}

// Counting enumerates only: no device is opened or closed, no bit mode is set and nothing is
// written.
TEST_F(Counting, CountingChangesNoHandle) {
    AddCard("Quorvane_E_SN1");
    EXPECT_EQ(Quorvane_GetNumCards(), 1);
    EXPECT_EQ(CountOf(sim::Fn::Open) + CountOf(sim::Fn::Close) + CountOf(sim::Fn::SetBitMode) +
                  CountOf(sim::Fn::Write),
              0u);
}

}  // namespace
