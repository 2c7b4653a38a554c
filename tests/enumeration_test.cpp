// Which devices are cards, how they are numbered, and the device record.
#include <cstring>

#include "link/device_link.h"
#include "tests/fixture.h"

namespace {

// Uses SimTest as it stands; the tests below call EnumerateCards and ReadCardInfo directly, so the
// filter is whatever SetCardNameFilter last set.
class Enumeration : public SimTest {};

// The description is a std::string so that it can carry an embedded NUL to the simulated device;
// matches is the expected count, 1 or 0.
struct MatchCase {
    const char *filter;
    std::string description;
    bool matches;
};

// The rule these cases pin down: the description's prefix runs up to the first underscore, NUL or
// the 64th byte, and must equal the whole filter with only ASCII a..z folded to one case.
TEST_F(Enumeration, MatchingRule) {
    const std::string sixtyFour = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-";
    // upper64 is the 64-byte description with every a..z raised by 32 to A..Z, so the match below
    // needs folding on each of its bytes.
    std::string upper64 = sixtyFour;
    for (char &c : upper64)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    const MatchCase cases[] = {
        {"Quorvane", "Quorvane_E_SN00224_M2", true},
        {"Quorvane", "Quorvane_B2_SN00102", true},
        {"Quorvane", "quorvane_b2_sn00102", true},
        {"Quorvane", "QUORVANE", true},
        {"Quorvane", "Quorvane", true},
        {"quorVANE", "Quorvane_X", true},
        {"Quorvane", "Quorvanes_E_SN1", false},
        {"Quorvane", "Quorvan_E_SN1", false},
        {"Quorvane", "_Quorvane", false},
        {"Quorvane", "Other_Quorvane", false},
        {"Quorvane", std::string("Quorvane\0_x", 11), true},
        {"Quor", std::string("Quor\0vane_x", 11), true},  // NUL before the underscore ends the prefix
        {"", "", true},
        {"", "_anything", true},
        {"", "Quorvane_E", false},
        {"Quor_vane", "Quor_vane", false},  // a filter with an underscore matches nothing
        {"\xC4", "\xE4", false},          // no folding above 0x7F
        {"\xE4", "\xE4_x", true},
        {"[", "{", false},                // only a..z fold
        {"@", "`", false},
    };
    // Each case resets the driver so its one device is the only device, then sets the filter
    // directly, since a count would replace it with the product word.
    for (const auto &c : cases) {
        sim::Reset();
        AddCard(c.description);
        SetCardNameFilter(c.filter);
        // Starting at -1 makes a call that leaves the count untouched show up as a failure rather
        // than as a zero.
        int32_t count = -1;
        ASSERT_EQ(EnumerateCards(count), STATUS_OK);
        EXPECT_EQ(count, c.matches ? 1 : 0) << "filter '" << c.filter << "' description '"
                                             << c.description << "'";
    }
    // A description that fills all 64 bytes with neither NUL nor underscore.
    sim::Reset();
    // With no NUL or underscore, all 64 bytes form the prefix: the full 64-byte filter matches,
    // and a 63-byte filter is one byte short and matches nothing.
    AddCard(sixtyFour);
    SetCardNameFilter(upper64);
    int32_t count = -1;
    ASSERT_EQ(EnumerateCards(count), STATUS_OK);
    EXPECT_EQ(count, 1);
    SetCardNameFilter(upper64.substr(0, 63));
    ASSERT_EQ(EnumerateCards(count), STATUS_OK);
    EXPECT_EQ(count, 0);
}

// With no devices the count is 0 and ReadCardInfo(1) gives STATUS_NO_CARDS rather than a bad-card
// status.
TEST_F(Enumeration, NoDevicesGivesZeroAndReadCardInfoNoCards) {
    SetCardNameFilter("Quorvane");
    int32_t count = -1;
    EXPECT_EQ(EnumerateCards(count), STATUS_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ReadCardInfo(1), STATUS_NO_CARDS);
}

// CardIndex maps card numbers from 1 to driver indices, skipping devices that do not match: here
// card 1 is index 0 and card 2 is index 2, and slots 3 to MAX_CARDS hold NO_MATCH_INDEX.
TEST_F(Enumeration, CardIndexRecordsMatchesInDriverOrder) {
    AddCard("Quorvane_E_SN1");
    AddCard("Other_E_SN2");
    AddCard("Quorvane_E_SN3");
    SetCardNameFilter("Quorvane");
    int32_t count = 0;
    ASSERT_EQ(EnumerateCards(count), STATUS_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(CardIndex[1], 0);
    EXPECT_EQ(CardIndex[2], 2);
    for (int slot = 3; slot <= MAX_CARDS; ++slot) EXPECT_EQ(CardIndex[slot], NO_MATCH_INDEX);
    // Every device's details are read, in index order.
    const auto details = CallsOf(sim::Fn::GetDeviceInfoDetail);
    // Details are read for all three devices, including the one that does not match.
    ASSERT_EQ(details.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(details[i].index, i);
}

// With "Other" at index 0 the twelve matches sit at indices 1 to 12, so slot n holds index n for n
// up to MAX_CARDS; card 10 is index 10, whose description is "Quorvane_E_SN9".
TEST_F(Enumeration, MoreThanTenMatchesAreCountedButOnlyTenNumbered) {
    AddCard("Other");
    for (int i = 0; i < 12; ++i) AddCard("Quorvane_E_SN" + std::to_string(i));
    SetCardNameFilter("Quorvane");
    int32_t count = 0;
    ASSERT_EQ(EnumerateCards(count), STATUS_OK);
    EXPECT_EQ(count, 12);
    for (int slot = 1; slot <= MAX_CARDS; ++slot) EXPECT_EQ(CardIndex[slot], slot);
    EXPECT_EQ(ReadCardInfo(11), STATUS_BAD_CARD);
    ASSERT_EQ(ReadCardInfo(10), STATUS_OK);
    EXPECT_STREQ(DeviceInfo.Description, "Quorvane_E_SN9");
}

// Two failures are queued, one for this enumeration and one for the enumeration inside
// ReadCardInfo; each returns the driver code and reads no details, and the earlier count and table
// stay as they were.
TEST_F(Enumeration, FailingListBuildLeavesCountAndTableAlone) {
    AddCard("Quorvane_E_SN1");
    SetCardNameFilter("Quorvane");
    int32_t count = 0;
    ASSERT_EQ(EnumerateCards(count), STATUS_OK);
    const int32_t before = CardIndex[2];
    sim::FailNext(sim::Fn::CreateDeviceInfoList, 2, FT_IO_ERROR);
    count = 77;
    EXPECT_EQ(EnumerateCards(count), int32_t(FT_IO_ERROR));
    EXPECT_EQ(count, 77);
    EXPECT_EQ(CardIndex[2], before);
    EXPECT_EQ(ReadCardInfo(1), int32_t(FT_IO_ERROR));
    EXPECT_EQ(CountOf(sim::Fn::GetDeviceInfoDetail), 1u);  // only the first, good enumeration
}

// The record is cleared before each detail read, so the failed read leaves an empty description;
// the empty filter matches that as well as "_leading_underscore", giving 2.
TEST_F(Enumeration, FailingDetailReadIsJudgedOnTheClearedRecord) {
    AddCard("Quorvane_E_SN1");
    AddCard("_leading_underscore");
    SetCardNameFilter("");
    sim::FailNext(sim::Fn::GetDeviceInfoDetail, 1, FT_IO_ERROR);
    int32_t count = 0;
    ASSERT_EQ(EnumerateCards(count), STATUS_OK);
    // The first device gave no details: its empty description matches the empty filter.
    EXPECT_EQ(count, 2);
}

// Card 5 is within range but its slot holds NO_MATCH_INDEX, which is passed to the driver as it
// is, so the driver's FT_DEVICE_NOT_FOUND is returned.
TEST_F(Enumeration, ReadCardInfoPrecedenceAndDriverIndex99) {
    for (int i = 1; i <= 3; ++i) AddCard("Quorvane_E_SN" + std::to_string(i));
    SetCardNameFilter("Quorvane");
    ASSERT_EQ(ReadCardInfo(2), STATUS_OK);
    EXPECT_STREQ(DeviceInfo.Description, "Quorvane_E_SN2");

    sim::ClearLog();
    EXPECT_EQ(ReadCardInfo(5), int32_t(FT_DEVICE_NOT_FOUND));
    EXPECT_EQ(CallsOf(sim::Fn::GetDeviceInfoDetail).back().index, uint32_t(NO_MATCH_INDEX));

    // Out-of-range cards are refused only after ReadCardInfo has enumerated, since the three
    // detail reads of that enumeration are still logged.
    for (int32_t card : {0, -1, 11, INT32_MIN, INT32_MAX}) {
        sim::ClearLog();
        EXPECT_EQ(ReadCardInfo(card), STATUS_BAD_CARD) << card;
        EXPECT_EQ(CountOf(sim::Fn::GetDeviceInfoDetail), 3u) << "only the enumeration's reads";
    }

    // The card's own detail read comes after the list build and three enumeration reads.
    sim::FailCall(sim::CallCount() + 5, FT_IO_ERROR);
    // The fifth call is the card's own detail read, and its failure is returned unchanged.
    EXPECT_EQ(ReadCardInfo(1), int32_t(FT_IO_ERROR));
}

// Each record field comes from the driver's details; the serial number is compared over 16 bytes,
// and the 64-bit handle keeps only its low 32 bits, 0x123456789ABCDEF0 giving 0x9ABCDEF0.
TEST_F(Enumeration, RecordFieldsAndHandleAbove32Bits) {
    sim::Device device = sim::Described("Quorvane_E_SN00224_M2", "FT123456789ABCD");
    device.flags = 0x11223344;
    device.type = 8;
    device.id = 0x04036014;
    device.locId = 0x2211;
    device.detailHandle = 0x123456789ABCDEF0ull;
    sim::AddDevice(device);
    SetCardNameFilter("Quorvane");
    ASSERT_EQ(ReadCardInfo(1), STATUS_OK);
    EXPECT_EQ(DeviceInfo.Flags, 0x11223344u);
    EXPECT_EQ(DeviceInfo.Type, 8u);
    EXPECT_EQ(DeviceInfo.ID, 0x04036014u);
    EXPECT_EQ(DeviceInfo.LocId, 0x2211u);
    EXPECT_EQ(std::memcmp(DeviceInfo.SerialNumber, "FT123456789ABCD", 16), 0);
    EXPECT_STREQ(DeviceInfo.Description, "Quorvane_E_SN00224_M2");
    EXPECT_EQ(DeviceInfo.ftHandle, 0x9ABCDEF0u);
}

// Filter "Q" does not match the long description, whose prefix is "Quorvane", so card 1 is the
// second device; its record must hold no bytes left from the first device's longer description.
TEST_F(Enumeration, DetailsOfAnEarlierDeviceDoNotLeakIntoALaterOne) {
    AddCard("Quorvane_E_SN00224_M2_LONG_DESCRIPTION");
    AddCard("Q");
    SetCardNameFilter("Q");
    ASSERT_EQ(ReadCardInfo(1), STATUS_OK);
    EXPECT_STREQ(DeviceInfo.Description, "Q");
    for (size_t i = 1; i < sizeof DeviceInfo.Description; ++i) EXPECT_EQ(DeviceInfo.Description[i], 0);
}

// Every ReadCardInfo enumerates again, so after the first device is removed card 1 is the device
// that remains.
TEST_F(Enumeration, NumberingFollowsTheCurrentList) {
    const int first = AddCard("Quorvane_E_SN1");
    AddCard("Quorvane_E_SN2");
    SetCardNameFilter("Quorvane");
    ASSERT_EQ(ReadCardInfo(1), STATUS_OK);
    EXPECT_STREQ(DeviceInfo.Description, "Quorvane_E_SN1");
    sim::RemoveDevice(first);
    ASSERT_EQ(ReadCardInfo(1), STATUS_OK);
    EXPECT_STREQ(DeviceInfo.Description, "Quorvane_E_SN2");
}

}  // namespace
