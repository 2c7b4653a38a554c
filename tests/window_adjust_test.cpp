// Window-adjust lookup: which table a description selects under each kind,
// and which entry of it a rate falls on.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calibration/model_flags.h"
#include "calibration/window_adjust.h"
#include "calibration/window_adjust_tables.h"
#include "tests/fixture.h"

namespace {

// These values go in each case's orvik field and become IsOrvik 1 or 0 just before a lookup,
// because the kind comes from that flag and not from the description.
constexpr bool STANDARD = false;
constexpr bool ORVIK = true;

class WindowAdjust : public SimTest {
protected:
    // Sets the global IsOrvik before every lookup and leaves it set afterwards, so a later direct
    // call to LookupWindowAdjust runs under the last kind used here.
    static uint8_t Lookup(bool orvik, const std::string &description, double rate) {
        IsOrvik = orvik ? 1 : 0;
        return LookupWindowAdjust(description.data(), description.size(), rate);
    }
};

struct RateCase {
    bool orvik;
    const char *description;
    double rate;
    uint8_t code;
};

// Copying into std::string takes the description's length from its terminator, so these cases only
// cover whole names; partial lengths are exercised in DescriptionIsItsLengthNotItsTerminator.
void ExpectCases(const std::vector<RateCase> &cases) {
    for (const auto &c : cases) {
        IsOrvik = c.orvik ? 1 : 0;
        const std::string description = c.description;
        EXPECT_EQ(LookupWindowAdjust(description.data(), description.size(), c.rate), c.code)
            << (c.orvik ? "Orvik kind, '" : "standard kind, '") << description << "' at "
            << std::to_string(c.rate);
    }
}

// Worked example: 2.05e9 lies between threshold 8 (2.0e9) and threshold 7 (2.1e9), so it takes
// entry 8's code 0x22, while every rate from 2.8e9 upward stays on entry 0.
TEST_F(WindowAdjust, UnlistedCardsUseTheDefaultOfTheirKind) {
    const char *unlisted = "Quorvane_E_SN99999_M2";
    ExpectCases({
        {STANDARD, unlisted, 6e9, 0x22},
        {STANDARD, unlisted, 2.8e9, 0x22},
        {STANDARD, unlisted, 2.79e9, 0x11},
        {STANDARD, unlisted, 2.1e9, 0x33},
        {STANDARD, unlisted, 2.05e9, 0x22},
        {STANDARD, unlisted, 1.7e9, 0x33},
        {STANDARD, unlisted, 1.65e9, 0x22},   // first entry below the table: entry 8's code
        {STANDARD, unlisted, 1e9, 0x00},      // entry 10's code
        {STANDARD, unlisted, 1e8, 0x33},      // last derived entry: entry 11's code
        {STANDARD, unlisted, 99'999'999, 0},
        {STANDARD, unlisted, 25e6, 0},
        {ORVIK, unlisted, 6e9, 0x00},
        {ORVIK, unlisted, 4.35e9, 0x00},
        {ORVIK, unlisted, 4e9, 0x33},         // every OrvikX card is looked up here
        {ORVIK, unlisted, 3.95e9, 0x22},
        {ORVIK, unlisted, 25e6, 0x22},
        {ORVIK, unlisted, 24'999'999, 0},
    });
}

// Worked example: 1.65e9 lies between 1.6e9 (threshold 12) and 1.7e9 (threshold 11), so this
// card's entry 12 gives 0x11; 1e9 is threshold 18, which gives 0x33.
TEST_F(WindowAdjust, ListedCards) {
    ExpectCases({
        {STANDARD, "Quorvane_C_SN00119_M2", 2.8e9, 0x01},   // nibbles differ
        {STANDARD, "Quorvane_C_SN00119_M2", 2.75e9, 0x30},
        {STANDARD, "Quorvane_C_SN00119_M2", 1.65e9, 0x11},
        {STANDARD, "Quorvane_C_SN00119_M2", 1e9, 0x33},
        {STANDARD, "Quorvane_Z_Keldo_SN0900_M8", 2.5e9, 0x00},
        {STANDARD, "Quorvane_Z_Keldo_SN0900_M8", 1e9, 0x22},  // rate as requested, not halved
        {ORVIK, "Quorvane_Z_OrvikX1_SN368_M16", 4e9, 0x33},
        {ORVIK, "Quorvane_Z_OrvikC_SN377_M16", 4.3e9, 0x22},  // last of its list
        {ORVIK, "Quorvane_Z_OrvikC_SN377_M16", 25e6, 0x00},
        {STANDARD, "Quorvane_E_SN417_M8", 2.8e9, 0x33},       // last of its list
        {STANDARD, "Quorvane_E_SN417_M8", 1e8, 0x00},
        {STANDARD, "Quorvane_B2_SN00102", 2.79e9, 0x11},      // first of its list
        {ORVIK, "Quorvane_Z_Orvik_A_SN171_M4", 4e9, 0x33},
    });
}

// Thresholds of each kind, highest first, as the cards were calibrated.
std::vector<double> Thresholds(bool orvik) {
    std::vector<double> thresholds;
    // Orvik gives 44 thresholds: 4.3e9 down to 1e8 in steps of 1e8, then 25e6. Standard gives 28,
    // from 2.8e9 down to 1e8. All are whole numbers that a double holds exactly.
    if (orvik) {
        for (int i = 0; i < 43; ++i) thresholds.push_back(4'300'000'000.0 - i * 100'000'000.0);
        thresholds.push_back(25'000'000.0);
    } else {
        for (int i = 0; i < 28; ++i) thresholds.push_back(2'800'000'000.0 - i * 100'000'000.0);
    }
    return thresholds;
}

// Every entry applies from its threshold exactly up to the next higher one.
void ExpectEntries(bool orvik, const std::string &name, const std::vector<uint8_t> &codes) {
    const std::vector<double> thresholds = Thresholds(orvik);
    // Checking the sizes first keeps codes[i + 1] in range below; a failed ASSERT returns only
    // from this helper.
    ASSERT_EQ(codes.size(), thresholds.size());
    IsOrvik = orvik ? 1 : 0;
    const auto lookup = [&](double rate) {
        return LookupWindowAdjust(name.data(), name.size(), rate);
    };
    for (size_t i = 0; i < thresholds.size(); ++i) {
        const double t = thresholds[i];
        EXPECT_EQ(lookup(t), codes[i]) << name << " at threshold " << i;
        // nextafter toward 1e12 gives the smallest double above t, so an entry must hold at its
        // threshold and just above it.
        EXPECT_EQ(lookup(std::nextafter(t, 1e12)), codes[i]) << name << " above threshold " << i;
        // Below the lowest threshold the lookup must return 0, for example at 99,999,999 for
        // standard or 24,999,999 for Orvik.
        const uint8_t below = i + 1 < codes.size() ? codes[i + 1] : 0;
        EXPECT_EQ(lookup(t - 1), below) << name << " 1 Hz below threshold " << i;
    }
}

TEST_F(WindowAdjust, EachThresholdStartsItsEntry) {
    // Standard tables go on below 1.7 GHz with the codes of their last four
    // entries, four times over.
    const std::vector<uint8_t> defaultStandard = {
        0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11,
        0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33};
    // Only the first six entries have different high and low nibbles; from entry 6 on, the codes
    // cycle 0x33, 0x22, 0x11, 0x00.
    const std::vector<uint8_t> listedStandard = {
        0x01, 0x30, 0x23, 0x12, 0x01, 0x30, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00,
        0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22};
    const std::vector<uint8_t> defaultOrvik = {
        0x00, 0x00, 0x33, 0x33, 0x22, 0x11, 0x11, 0x00, 0x00, 0x33, 0x33, 0x22, 0x22, 0x22, 0x11,
        0x11, 0x00, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x00, 0x00, 0x33, 0x33, 0x22, 0x22, 0x11,
        0x11, 0x00, 0x00, 0x33, 0x33, 0x22, 0x22, 0x11, 0x11, 0x00, 0x00, 0x33, 0x33, 0x22};
    // "unlisted" matches no listed name, so it checks the default table of each kind.
    ExpectEntries(STANDARD, "unlisted", defaultStandard);
    ExpectEntries(STANDARD, "Quorvane_C_SN00119_M2", listedStandard);
    ExpectEntries(ORVIK, "unlisted", defaultOrvik);
}

TEST_F(WindowAdjust, RatesOutsideTheTables) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One unlisted name, one standard card and one Orvik card, each run under both kinds, so
    // out-of-range handling does not depend on the table chosen.
    for (const char *name : {"unlisted", "Quorvane_C_SN00119_M2", "Quorvane_Z_OrvikC_SN377_M16"}) {
        for (bool orvik : {STANDARD, ORVIK}) {
            EXPECT_EQ(Lookup(orvik, name, nan), 0) << name;
            EXPECT_EQ(Lookup(orvik, name, -nan), 0) << name;
            EXPECT_EQ(Lookup(orvik, name, -inf), 0) << name;
            EXPECT_EQ(Lookup(orvik, name, 0.0), 0) << name;
            EXPECT_EQ(Lookup(orvik, name, -4.3e9), 0) << name;
            // Positive infinity sits above every threshold and lands on entry 0, like 6e9; NaN,
            // negative values and zero give 0.
            EXPECT_EQ(Lookup(orvik, name, inf), Lookup(orvik, name, 6e9)) << name;
        }
    }
}

// Only a description equal to a listed name, byte for byte and in length,
// selects that card's table.
TEST_F(WindowAdjust, NamesMatchWhole) {
    // Case, one extra or missing character, and surrounding spaces each break the match and fall
    // back to the default; an empty description does the same.
    ExpectCases({
        {STANDARD, "Quorvane_C_SN00119_M2", 2.8e9, 0x01},
        {STANDARD, "quorvane_C_SN00119_M2", 2.8e9, 0x22},
        {STANDARD, "Quorvane_C_SN00119_m2", 2.8e9, 0x22},
        {STANDARD, "QUORVANE_C_SN00119_M2", 2.8e9, 0x22},
        {STANDARD, "Quorvane_C_SN00119_M2x", 2.8e9, 0x22},
        {STANDARD, "Quorvane_C_SN00119_M2 ", 2.8e9, 0x22},
        {STANDARD, " Quorvane_C_SN00119_M2", 2.8e9, 0x22},
        {STANDARD, "Quorvane_C_SN00119_M", 2.8e9, 0x22},
        {STANDARD, "Quorvane_C_SN00119", 2.8e9, 0x22},
        {STANDARD, "", 2.8e9, 0x22},
        {ORVIK, "Quorvane_Z_OrvikC_SN377_M16", 4.3e9, 0x22},
        {ORVIK, "quorvane_Z_OrvikC_SN377_M16", 4.3e9, 0x00},
        {ORVIK, "Quorvane_Z_orvikC_SN377_M16", 4.3e9, 0x00},
        {ORVIK, "Quorvane_Z_OrvikC_SN377_M16_", 4.3e9, 0x00},
        {ORVIK, "Quorvane_Z_OrvikC_SN377_M1", 4.3e9, 0x00},
        {ORVIK, "", 4.3e9, 0x00},
    });
}

TEST_F(WindowAdjust, DescriptionIsItsLengthNotItsTerminator) {
    const std::string longer = "Quorvane_C_SN00119_M2xyz";
    // The explicit count keeps the trailing NUL inside the string, so the length passed is 22, not
    // 21.
    const std::string withNul("Quorvane_C_SN00119_M2\0", 22);
    IsOrvik = 0;
    // 21 bytes of longer are exactly the listed name and give its code 0x01; 20 bytes cut off the
    // final character and give the default 0x22.
    EXPECT_EQ(LookupWindowAdjust(longer.data(), 21, 2.8e9), 0x01);
    EXPECT_EQ(LookupWindowAdjust(longer.data(), 20, 2.8e9), 0x22);
    EXPECT_EQ(LookupWindowAdjust(withNul.data(), withNul.size(), 2.8e9), 0x22);
    // A null pointer with length 0 acts as an unlisted name: the standard default at 2.8e9 (0x22)
    // and the Orvik default at 4e9 (0x33).
    EXPECT_EQ(LookupWindowAdjust(nullptr, 0, 2.8e9), 0x22);
    IsOrvik = 1;
    EXPECT_EQ(LookupWindowAdjust(nullptr, 0, 4e9), 0x33);
}

// The kind follows IsOrvik alone: a card listed under the other kind is
// unknown there and gets that kind's default.
TEST_F(WindowAdjust, KindFollowsTheOrvikFlag) {
    // Worked example: 2.8e9 under Orvik is threshold 15 of the Orvik default, whose code is 0x11;
    // 1e9 is threshold 33, whose code is 0x33.
    ExpectCases({
        {ORVIK, "Quorvane_C_SN00119_M2", 2.8e9, 0x11},          // V01, not W04's 0x01
        {ORVIK, "Quorvane_C_SN00119_M2", 4e9, 0x33},
        {ORVIK, "Quorvane_Z_Keldo_SN0900_M8", 1e9, 0x33},       // V01, not W11's 0x22
        {STANDARD, "Quorvane_Z_Orvik_A_SN171_M4", 4e9, 0x22},   // W01 entry 0
        {STANDARD, "Quorvane_Z_OrvikC_SN377_M16", 1e8, 0x33},
        {STANDARD, "Quorvane_Z_OrvikX1_SN368_M16", 2.79e9, 0x11},
    });
}

// The test never sets IsOrvik itself; only which card was opened last changes between the two
// identical lookups.
TEST_F(WindowAdjust, KindFollowsTheLastOpenedCard) {
    AddCard("Quorvane_Z_OrvikC_SN377_M16");
    AddCard("Quorvane_C_SN00119_M2");
    Quorvane_GetNumCards();
    const std::string orvik = "Quorvane_Z_OrvikC_SN377_M16";
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    // Card 1, the first one added, is the Orvik card, so this name's own Orvik table applies and
    // gives 0x00 at 4e9.
    EXPECT_EQ(LookupWindowAdjust(orvik.data(), orvik.size(), 4e9), 0x00);
    ASSERT_EQ(Quorvane_Open(2), STATUS_OK);
    EXPECT_EQ(LookupWindowAdjust(orvik.data(), orvik.size(), 4e9), 0x22)
        << "the standard default, the Orvik card no longer being the one opened";
}

// Every listed card gets its own table under its kind and the default
// under the other.
TEST_F(WindowAdjust, EveryListedCardSelectsItsTable) {
    const std::vector<double> standardRates = Thresholds(STANDARD);
    const std::vector<double> orvikRates = Thresholds(ORVIK);
    // Checks every entry at its exact threshold against the table each list pairs with the name.
    // ASSERT stops at the first mismatch, so one bad table does not produce a failure for every
    // entry.
    for (size_t c = 0; c < StandardCardCount; ++c) {
        const std::string name(StandardCards[c].first);
        for (size_t i = 0; i < WINADJ_STANDARD_ENTRIES; ++i)
            ASSERT_EQ(Lookup(STANDARD, name, standardRates[i]), (*StandardCards[c].second)[i])
                << name << " entry " << i;
        for (size_t i = 0; i < orvikRates.size(); ++i)
            ASSERT_EQ(Lookup(ORVIK, name, orvikRates[i]), OrvikDefault[i]) << name;
    }
    for (size_t c = 0; c < OrvikCardCount; ++c) {
        const std::string name(OrvikCards[c].first);
        for (size_t i = 0; i < orvikRates.size(); ++i)
            ASSERT_EQ(Lookup(ORVIK, name, orvikRates[i]), (*OrvikCards[c].second)[i])
                << name << " entry " << i;
        // The standard loop is bounded by WINADJ_STANDARD_ENTRIES while the Orvik loops use the
        // threshold count, so both must agree with Thresholds for the indexing to stay in range.
        for (size_t i = 0; i < WINADJ_STANDARD_ENTRIES; ++i)
            ASSERT_EQ(Lookup(STANDARD, name, standardRates[i]), StandardDefault[i]) << name;
    }
}

}  // namespace
