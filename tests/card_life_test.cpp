// The card-life exports: opening with model recognition, closing, the
// device record, FPGA reset and power-down, as the host sees them.
#include <array>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calibration/model_flags.h"
#include "link/device_link.h"
#include "link/handle_lookup.h"
#include "tests/fixture.h"

namespace {

using Flags = std::array<uint8_t, 3>;  // IsOrvik, IsOrvikX, IsKeldo
using Clock = std::chrono::steady_clock;
// Nanoseconds per millisecond; used to compare differences of logged timeNs values against 50 and
// 100 millisecond waits.
constexpr uint64_t MS = 1000000;

// Packs the three model globals in the order of Flags, so a single EXPECT_EQ compares them all.
Flags CurrentFlags() { return {IsOrvik, IsOrvikX, IsKeldo}; }
// Writes all three globals; tests seed them before a call to see which ones the call writes.
void SetFlags(const Flags &flags) {
    IsOrvik = flags[0];
    IsOrvikX = flags[1];
    IsKeldo = flags[2];
}

// Steady-clock nanoseconds, read right after an export returns; the tests subtract logged timeNs
// values from it to measure the wait after the last driver call.
uint64_t NowNs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// A handle as an integer, the form the sim log's handle field is compared in.
uint64_t HandleValue(FT_HANDLE handle) { return uint64_t(reinterpret_cast<uintptr_t>(handle)); }

// A product description whose model word ends at the given character.
std::string WordEndingAt(size_t end, const std::string &word) {
    // With the 9-character "Quorvane_" prefix and 'A' filler, the word's last character lands at
    // position `end`. For example, end 27 and "Keldo" give 27 - 5 - 9 = 13 filler characters, so
    // Keldo fills positions 23..27. `end` must be at least word.size() + 9.
    std::string text = "Quorvane_";
    text += std::string(end - word.size() - text.size(), 'A');
    // The "_SN1_M2" tail keeps the description longer than the searched prefix, so only the word's
    // position decides the result.
    return text + word + "_SN1_M2";
}

// Pads with 'A' between text and tail to exactly 64 characters, so the description has no NUL. For
// example, "Quorvane_Z_" (11) and "OrvikX" (6) get 47 filler characters, and the word ends at byte
// 64. text plus tail must not exceed 64 characters.
std::string FilledTo64(std::string text, const std::string &tail = "") {
    text += std::string(64 - text.size() - tail.size(), 'A');
    return text + tail;
}

class CardLife : public SimTest {
protected:
    // Each case starts from an empty device list, cleared library state and the "Quorvane" filter,
    // so handles, flags and the log do not carry over between cases.
    static void Fresh() {
        sim::Reset();
        ResetLibraryState();
        SetCardNameFilter("Quorvane");
    }
};

// A host record of recognisable bytes, to see which ones a call wrote.
struct HostRecord {
    // Filled with 0xA5 bytes, so any byte that a call writes with another value shows up in
    // Untouched.
    FT_Device_Info_Node node;
    HostRecord() { std::memset(&node, 0xA5, sizeof node); }
    bool Untouched() const {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&node);
        for (size_t i = 0; i < sizeof node; ++i)
            if (bytes[i] != 0xA5) return false;
        return true;
    }
};

// Each case lists one card, opens it as card 1 and reads the three flags. The empty description
// uses an empty filter, with which the open is still expected to succeed.
TEST_F(CardLife, ModelRecognition) {
    struct Case {
        std::string description;
        Flags expected;
        const char *filter = "Quorvane";
    };
    const Case cases[] = {
        {"Quorvane_Z_OrvikX1_SN368_M16", {1, 1, 0}},
        {"Quorvane_Z_OrvikB_SN0243_M16", {1, 0, 0}},
        {"Quorvane_Z_Keldo_SN0900_M8", {0, 0, 1}},
        {"Quorvane_E_SN00224_M2", {0, 0, 0}},
        {"Quorvane_Orvik_Keldo_SN1", {1, 0, 1}},  // independent flags
        {"quorvane_Z_OrvikB_SN0243", {1, 0, 0}},  // the product word's case does not matter
        // Model words are case-sensitive.
        {"Quorvane_Z_orvikx1_SN368_M16", {0, 0, 0}},
        {"Quorvane_Z_ORVIKX1_SN368_M16", {0, 0, 0}},
        {"Quorvane_Z_orvikB_SN0243_M16", {0, 0, 0}},
        {"Quorvane_Z_keldo_SN0900_M8", {0, 0, 0}},
        {"Quorvane_Z_KELDO_SN0900_M8", {0, 0, 0}},
        // Only words wholly inside the first 27 characters count.
        {WordEndingAt(27, "Keldo"), {0, 0, 1}},
        {WordEndingAt(28, "Keldo"), {0, 0, 0}},
        {WordEndingAt(27, "Orvik"), {1, 0, 0}},
        {WordEndingAt(28, "Orvik"), {0, 0, 0}},
        {WordEndingAt(27, "OrvikX"), {1, 1, 0}},
        {WordEndingAt(28, "OrvikX"), {1, 0, 0}},  // its "Orvik" still ends at 27
        {WordEndingAt(29, "OrvikX"), {0, 0, 0}},
        // Shorter descriptions are searched whole.
        {"Quorvane_Keldo", {0, 0, 1}},
        {"Quorvane_OrvikX", {1, 1, 0}},
        {"Quorvane_Orvi", {0, 0, 0}},
        {"Quorvane", {0, 0, 0}},
        {"", {0, 0, 0}, ""},
        // All 64 bytes without a NUL.
        {FilledTo64("Quorvane_Z_Keldo_"), {0, 0, 1}},
        {FilledTo64("Quorvane_Z_", "OrvikX"), {0, 0, 0}},
        // Nothing after the first NUL counts.
        {std::string("Quorvane_Z\0Keldo_SN1", 20), {0, 0, 0}},
        {std::string("Quorvane_Kel\0do", 15), {0, 0, 0}},
    };
    // A fresh library per case, since the flags and CardHandles are shared globals.
    for (const Case &c : cases) {
        Fresh();
        SetCardNameFilter(c.filter);
        AddCard(c.description);
        // Start from the opposite of what is expected: every flag must be written.
        SetFlags({uint8_t(!c.expected[0]), uint8_t(!c.expected[1]), uint8_t(!c.expected[2])});
        // The open reads the card's description and sets the flags from it.
        EXPECT_EQ(Quorvane_Open(1), STATUS_OK) << c.description;
        EXPECT_EQ(CurrentFlags(), c.expected) << c.description;
        EXPECT_NE(CardHandles[1], nullptr) << c.description;
    }
}

// Card 1 is the Keldo card and card 2 the OrvikB card, so the flags show which card was opened
// last.
TEST_F(CardLife, FlagsFollowTheCardOpenedLast) {
    Fresh();
    AddCard("Quorvane_Z_Keldo_SN0900_M8");
    AddCard("Quorvane_Z_OrvikB_SN0243_M16");
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 1}));
    ASSERT_EQ(Quorvane_Open(2), STATUS_OK);
    const Flags orvik{1, 0, 0};
    EXPECT_EQ(CurrentFlags(), orvik);

    // Nothing but an open that reads a description changes them, whichever card is addressed.
    HostRecord record;
    ASSERT_EQ(Quorvane_GetCardDetails(1, &record.node), STATUS_OK);
    EXPECT_STREQ(record.node.Description, "Quorvane_Z_Keldo_SN0900_M8");
    EXPECT_EQ(Quorvane_PWR_DWN(1), 0);
    EXPECT_EQ(Quorvane_Close(2), STATUS_OK);
    // A failed driver open of the Keldo card leaves the OrvikB flags set by the earlier open.
    sim::FailNext(sim::Fn::Open, 1, FT_IO_ERROR);
    EXPECT_EQ(Quorvane_Open(1), int32_t(FT_IO_ERROR));
    EXPECT_EQ(CurrentFlags(), orvik);

    // Closing twice: the driver's close, then 200 without one.
    EXPECT_EQ(Quorvane_Close(1), STATUS_OK);
    EXPECT_EQ(Quorvane_Close(1), STATUS_NOT_OPEN);
    // One close is Close(2) above and one is the first Close(1); the refused second close reaches
    // no driver call.
    EXPECT_EQ(CountOf(sim::Fn::Close), 2u);
    EXPECT_EQ(CurrentFlags(), orvik);

    // Re-opening card 1 reads its description again and brings back the Keldo flags.
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    EXPECT_EQ(CurrentFlags(), (Flags{0, 0, 1}));
}

TEST_F(CardLife, RefusedOpenKeepsTheFlagsAndEnumeratesOnce) {
    enum class Setup { ListFails, NoMatch, TwoMatching, OpenFails };
    struct Case {
        Setup setup;
        int32_t card;
        int32_t expected;
    };
    const Case cases[] = {
        {Setup::ListFails, 1, int32_t(FT_IO_ERROR)},
        {Setup::ListFails, 0, int32_t(FT_IO_ERROR)},
        {Setup::NoMatch, 1, STATUS_NO_CARDS},
        {Setup::NoMatch, INT32_MIN, STATUS_NO_CARDS},
        {Setup::TwoMatching, 3, STATUS_BAD_CARD},
        {Setup::TwoMatching, 0, STATUS_BAD_CARD},
        {Setup::TwoMatching, -1, STATUS_BAD_CARD},
        {Setup::TwoMatching, 11, STATUS_BAD_CARD},
        {Setup::TwoMatching, INT32_MIN, STATUS_BAD_CARD},
        {Setup::TwoMatching, INT32_MAX, STATUS_BAD_CARD},
        {Setup::OpenFails, 2, int32_t(FT_DEVICE_NOT_OPENED)},
    };
    // Neither listed card yields {1,0,1}, so a flag write from either one would show.
    const Flags before{1, 0, 1};
    for (const Case &c : cases) {
        Fresh();
        AddCard("Quorvane_Z_OrvikX1_SN368_M16");
        AddCard("Quorvane_Z_OrvikB_SN0243_M16");
        if (c.setup == Setup::NoMatch) SetCardNameFilter("Zephyr");
        if (c.setup == Setup::ListFails) sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);
        if (c.setup == Setup::OpenFails) sim::FailNext(sim::Fn::Open, 1, FT_DEVICE_NOT_OPENED);
        SetFlags(before);

        EXPECT_EQ(Quorvane_Open(c.card), c.expected) << "card " << c.card;
        EXPECT_EQ(CurrentFlags(), before) << "card " << c.card;
        // Every refusal, the out-of-range card numbers included, builds the device list exactly
        // once.
        EXPECT_EQ(CountOf(sim::Fn::CreateDeviceInfoList), 1u) << "card " << c.card;
        EXPECT_EQ(CountOf(sim::Fn::Open), c.setup == Setup::OpenFails ? 1u : 0u);
        // The failing driver open leaves no handle open either.
        EXPECT_EQ(sim::OpenHandleCount(), 0u);
    }
}

// After a successful driver open the description read can still fail: the
// open reports success, the card is open and the flags stay as they were.
TEST_F(CardLife, OpenWhoseDescriptionCannotBeReadKeepsTheFlags) {
    struct Case {
        const char *what;
        int32_t card;
        std::function<void(int firstId)> arm;  // called once both cards are listed
    };
    // Open's calls with two devices listed: list, 2 details, open, list, 2 details, the card's detail.
    const auto failCall = [](uint64_t position, FT_STATUS status) {
        // Positions count from the next driver call. Following the sequence above, 8 is the card's
        // own detail read and 5 is the second list build.
        return [=](int) { sim::FailCall(sim::CallCount() + position, status); };
    };
    // Runs `change` when the list is built again after the driver's open.
    const auto afterOpen = [](std::function<void(int)> change) {
        // The hook marks the driver's open, then runs `change` at the next list build and clears
        // the mark, so `change` runs once per open.
        return [=](int firstId) {
            // Shared, because the hook lambda is copied into the sim and the mark must outlive
            // this call.
            auto opened = std::make_shared<bool>(false);
            sim::SetHook([=](sim::Fn fn) {
                if (fn == sim::Fn::Open) *opened = true;
                if (fn == sim::Fn::CreateDeviceInfoList && *opened) {
                    *opened = false;
                    change(firstId);
                }
            });
        };
    };
    const Case cases[] = {
        {"the card's detail read fails", 1, failCall(8, FT_IO_ERROR)},
        {"the second list build fails", 1, failCall(5, FT_IO_ERROR)},
        {"every card removed", 1, afterOpen([](int) {
             sim::Devices().clear();
         })},
        {"card 2 moved above the count", 2, afterOpen([](int firstId) { sim::RemoveDevice(firstId); })},
    };
    const Flags before{0, 0, 1};
    for (const Case &c : cases) {
        Fresh();
        const int firstId = AddCard("Quorvane_Z_OrvikX1_SN368_M16");
        const int secondId = AddCard("Quorvane_Z_OrvikB_SN0243_M16");
        SetFlags(before);
        // Armed after both cards are listed, so call positions count from the open's own calls.
        c.arm(firstId);

        EXPECT_EQ(Quorvane_Open(c.card), STATUS_OK) << c.what;
        EXPECT_EQ(CurrentFlags(), before) << c.what;
        ASSERT_NE(CardHandles[c.card], nullptr) << c.what;
        const auto opens = CallsOf(sim::Fn::Open);
        ASSERT_EQ(opens.size(), 1u) << c.what;
        // The driver open went to the device the card number named before any change, and its
        // handle is the one stored in the slot.
        EXPECT_EQ(opens[0].cardId, c.card == 1 ? firstId : secondId) << c.what;
        EXPECT_EQ(HandleValue(CardHandles[c.card]), opens[0].handle) << c.what;
    }
}

TEST_F(CardLife, DetailsAreTheDriversRecordByteForByte) {
    Fresh();
    AddCard("Other_A_SN9");
    // The matching device sits behind a non-matching one, so it is card number 1; "Quorvane_E_SN1"
    // becomes card 2.
    sim::Device device = sim::Described(FilledTo64("Quorvane_Z_Keldo_SN0900_M8_"), "FT0123456789ABCD");
    device.flags = 0x11223344;
    device.type = 0x55667788;
    device.id = 0x04036014;
    device.locId = 0xA1B2C3D4;
    device.detailHandle = 0x123456789ABCDEF0ull;
    sim::AddDevice(device);
    AddCard("Quorvane_E_SN1");

    // The expected 100 host bytes: four 32-bit fields at offsets 0, 4, 8 and 12, least significant
    // byte first, a 16-byte serial at 16, a 64-byte description at 32, and a 32-bit handle value
    // at 96.
    std::array<uint8_t, 100> expected{};
    const auto put32 = [&](size_t offset, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) expected[offset + i] = uint8_t(value >> (8 * i));
    };
    put32(0, 0x11223344);
    put32(4, 0x55667788);
    put32(8, 0x04036014);
    put32(12, 0xA1B2C3D4);
    std::memcpy(&expected[16], device.serial.data(), 16);
    std::memcpy(&expected[32], device.description.data(), 64);
    put32(96, 0x9ABCDEF0);  // low 32 bits of the driver's handle value

    HostRecord record;
    EXPECT_EQ(Quorvane_GetCardDetails(1, &record.node), STATUS_OK);
    // Only the 100 laid-out bytes are compared, not the whole record.
    EXPECT_EQ(std::memcmp(&record.node, expected.data(), expected.size()), 0);
    EXPECT_EQ(CountOf(sim::Fn::Open), 0u) << "the card need not be open";

    // A shorter description: every byte of the host record is rewritten.
    HostRecord second;
    EXPECT_EQ(Quorvane_GetCardDetails(2, &second.node), STATUS_OK);
    EXPECT_STREQ(second.node.Description, "Quorvane_E_SN1");
    for (size_t i = std::strlen(second.node.Description); i < 64; ++i)
        EXPECT_EQ(second.node.Description[i], 0) << i;
    EXPECT_EQ(second.node.Flags, 0u);
}

// Refusals in order: the driver's list status, 100, 101, then the driver's
// status of the card's detail read. The host record keeps every byte.
TEST_F(CardLife, FailedDetailsLeaveTheHostRecordAlone) {
    enum class Setup { ListFails, NoMatch, TwoMatching, ReadFails };
    struct Case {
        Setup setup;
        int32_t card;
        int32_t expected;
    };
    const Case cases[] = {
        {Setup::ListFails, 1, int32_t(FT_IO_ERROR)},
        {Setup::ListFails, 11, int32_t(FT_IO_ERROR)},
        {Setup::NoMatch, 1, STATUS_NO_CARDS},
        {Setup::NoMatch, -1, STATUS_NO_CARDS},
        {Setup::TwoMatching, 0, STATUS_BAD_CARD},
        {Setup::TwoMatching, -1, STATUS_BAD_CARD},
        {Setup::TwoMatching, 11, STATUS_BAD_CARD},
        {Setup::TwoMatching, INT32_MIN, STATUS_BAD_CARD},
        {Setup::TwoMatching, INT32_MAX, STATUS_BAD_CARD},
        // Above the count but not above 10: the driver is asked for device 99.
        {Setup::TwoMatching, 3, int32_t(FT_DEVICE_NOT_FOUND)},
        {Setup::TwoMatching, 10, int32_t(FT_DEVICE_NOT_FOUND)},
        {Setup::ReadFails, 2, int32_t(FT_IO_ERROR)},
    };
    for (const Case &c : cases) {
        Fresh();
        AddCard("Quorvane_E_SN1");
        AddCard("Quorvane_E_SN2");
        if (c.setup == Setup::NoMatch) SetCardNameFilter("Zephyr");
        if (c.setup == Setup::ListFails) sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);
        // With two devices listed, the card's detail read is call 4: the list build, two
        // enumeration detail reads, then the read for the card.
        if (c.setup == Setup::ReadFails) sim::FailCall(sim::CallCount() + 4, FT_IO_ERROR);

        HostRecord record;
        EXPECT_EQ(Quorvane_GetCardDetails(c.card, &record.node), c.expected) << "card " << c.card;
        EXPECT_TRUE(record.Untouched()) << "card " << c.card;
        // For refusals with 100 or 101, only the enumeration's two detail reads happen, not the
        // card's own read.
        if (c.expected == STATUS_BAD_CARD || c.expected == STATUS_NO_CARDS) {
            EXPECT_EQ(CountOf(sim::Fn::GetDeviceInfoDetail), 2u) << "only the enumeration's reads";
        }
        if (c.expected == int32_t(FT_DEVICE_NOT_FOUND)) {
            EXPECT_EQ(CallsOf(sim::Fn::GetDeviceInfoDetail).back().index, uint32_t(NO_MATCH_INDEX));
        }
    }
}

// An open card makes card 1 a valid number, so only the null pointer is refused.
TEST_F(CardLife, NullDetailsPointerIsRefusedBeforeTheDriver) {
    Fresh();
    AddCard("Quorvane_E_SN1");
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);  // would win, were the driver asked
    for (int32_t card : {1, 2, 0, -1, 11, INT32_MIN, INT32_MAX}) {
        const uint64_t calls = sim::CallCount();
        EXPECT_EQ(Quorvane_GetCardDetails(card, nullptr), STATUS_BAD_ARGUMENT) << card;
        EXPECT_EQ(sim::CallCount(), calls) << card;
    }
}

TEST_F(CardLife, ResetPulsesTheFpgaThenWaits) {
    Fresh();
    const int first = AddCard("Quorvane_Z_Keldo_SN0900_M8");
    const int second = AddCard("Quorvane_E_SN1");
    // Opening card 2 first and card 1 last leaves the Keldo flags, which the reset must keep.
    ASSERT_EQ(Quorvane_Open(2), STATUS_OK);
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    FT_HANDLE handle = CardHandles[1];
    const Flags flags = CurrentFlags();
    sim::ClearLog();

    EXPECT_EQ(Quorvane_Reset_FPGA(1), STATUS_OK);
    // Taken right after the return, to check the wait that follows the last bit-mode call.
    const uint64_t returned = NowNs();

    const auto &log = sim::Log();
    ASSERT_EQ(log.size(), 4u) << "nothing but the four bit modes";
    const uint8_t masks[] = {0xF8, 0xFC, 0xF8, 0xFF};
    const uint8_t modes[] = {0x20, 0x20, 0x20, 0x40};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log[i].fn, sim::Fn::SetBitMode);
        EXPECT_EQ(log[i].mask, masks[i]) << i;
        EXPECT_EQ(log[i].mode, modes[i]) << i;
        EXPECT_EQ(log[i].handle, HandleValue(handle)) << i;
    }
    // The pulse is held at least 50 ms before the switch back to FIFO mode.
    EXPECT_GE(log[3].timeNs - log[2].timeNs, 50 * MS);
    // After the last bit-mode call the export still waits at least 100 ms before it returns.
    EXPECT_GE(returned - log[3].timeNs, 100 * MS);
    EXPECT_EQ(Card(first).fpgaResets, 1);
    EXPECT_EQ(Card(second).fpgaResets, 0);
    EXPECT_EQ(CardHandles[1], handle);
    EXPECT_EQ(CurrentFlags(), flags);
}

TEST_F(CardLife, ResetReportsTheLastBitModeCallAfterItsWait) {
    Fresh();
    AddCard("Quorvane_E_SN1");
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    // Call 1 fails and call 4 fails with another status; the result must be the fourth call's
    // status.
    sim::FailCall(sim::CallCount() + 1, FT_IO_ERROR);
    sim::FailCall(sim::CallCount() + 4, FT_INSUFFICIENT_RESOURCES);
    sim::ClearLog();

    EXPECT_EQ(Quorvane_Reset_FPGA(1), int32_t(FT_INSUFFICIENT_RESOURCES));
    const uint64_t returned = NowNs();
    ASSERT_EQ(CountOf(sim::Fn::SetBitMode), 4u);
    // The wait follows the last call even when that call failed.
    EXPECT_GE(returned - sim::Log().back().timeNs, 100 * MS);
}

// A card that is not open gets status 200 and no driver call, yet the 100 ms wait still happens.
TEST_F(CardLife, ResetOfACardNotOpenStillWaits) {
    Fresh();
    AddCard("Quorvane_E_SN1");
    const uint64_t calls = sim::CallCount();
    const uint64_t started = NowNs();
    EXPECT_EQ(Quorvane_Reset_FPGA(1), STATUS_NOT_OPEN);
    EXPECT_GE(NowNs() - started, 100 * MS);
    EXPECT_EQ(sim::CallCount(), calls);
}

TEST_F(CardLife, PowerDownDrivesAllCbusLowAndKeepsTheCardOpen) {
    // Run once with both bit-mode calls succeeding and once with both failing; the export returns
    // 0 either way.
    for (bool failing : {false, true}) {
        Fresh();
        const int id = AddCard("Quorvane_E_SN1");
        ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
        FT_HANDLE handle = CardHandles[1];
        // A count of 2 fails both power-down calls, so the simulated card never sees the all-low
        // mask.
        if (failing) sim::FailNext(sim::Fn::SetBitMode, 2, FT_IO_ERROR);
        sim::ClearLog();

        EXPECT_EQ(Quorvane_PWR_DWN(1), 0);
        const auto &log = sim::Log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].fn, sim::Fn::SetBitMode);
        // Mask 0xF0 drives all four CBUS pins low; then 0xFF with mode 0x40 returns to FIFO mode.
        EXPECT_EQ(log[0].mask, 0xF0);
        EXPECT_EQ(log[0].mode, 0x20);
        EXPECT_EQ(log[1].fn, sim::Fn::SetBitMode);
        EXPECT_EQ(log[1].mask, 0xFF);
        EXPECT_EQ(log[1].mode, 0x40);
        for (const auto &call : log) EXPECT_EQ(call.handle, HandleValue(handle));
        EXPECT_EQ(Card(id).poweredDown, !failing);
        EXPECT_EQ(CardHandles[1], handle);
        EXPECT_EQ(Quorvane_Close(1), STATUS_OK) << "still open";
    }
}

TEST_F(CardLife, PowerDownOfACardNotOpenSendsNothing) {
    Fresh();
    AddCard("Quorvane_E_SN1");
    AddCard("Quorvane_E_SN2");
    ASSERT_EQ(Quorvane_Open(2), STATUS_OK);
    // Numbers that are listed but not open, above the count, zero, negative or extreme all return
    // 0 and make no driver call.
    for (int32_t card : {1, 3, 0, -1, 11, INT32_MIN, INT32_MAX}) {
        const uint64_t calls = sim::CallCount();
        EXPECT_EQ(Quorvane_PWR_DWN(card), 0) << card;
        EXPECT_EQ(sim::CallCount(), calls) << card;
    }
}

}  // namespace
