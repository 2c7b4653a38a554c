// Handles of open cards, the FPGA-reset and power-down bit-mode sequences,
// and how the simulated card reads those sequences.
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "link/device_link.h"
#include "link/handle_lookup.h"
#include "tests/fixture.h"

namespace {

constexpr uint64_t MS = 1000000;  // log timestamps are in nanoseconds

using Slots = std::array<FT_HANDLE, MAX_CARDS + 1>;

Slots SnapshotSlots() {
    Slots slots{};
    std::copy(CardHandles, CardHandles + MAX_CARDS + 1, slots.begin());
    return slots;
}

uint64_t HandleValue(FT_HANDLE handle) { return uint64_t(reinterpret_cast<uintptr_t>(handle)); }

struct BitMode {
    uint8_t mask, mode;
};
const BitMode RESET_SEQUENCE[] = {{0xF8, 0x20}, {0xFC, 0x20}, {0xF8, 0x20}, {0xFF, 0x40}};

class CardHandlesTest : public SimTest {
protected:
    static void Fresh() {
        sim::Reset();
        ResetLibraryState();
        SetCardNameFilter("Quorvane");
    }

    // The bit-mode calls logged since the log was cleared: exactly the reset
    // sequence, all on this handle.
    static void ExpectResetSequence(FT_HANDLE handle) {
        const auto calls = CallsOf(sim::Fn::SetBitMode);
        ASSERT_EQ(calls.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(calls[i].mask, RESET_SEQUENCE[i].mask) << "call " << i;
            EXPECT_EQ(calls[i].mode, RESET_SEQUENCE[i].mode) << "call " << i;
            EXPECT_EQ(calls[i].handle, HandleValue(handle)) << "call " << i;
        }
        EXPECT_GE(calls[3].timeNs - calls[2].timeNs, 50 * MS) << "pulse wait before FIFO mode";
    }
};

// Refusals run in this order: the driver's list status, no matching card
// (100), card number not among the matches (101). None of them calls the
// driver's open or close or touches a slot, open ones included.
TEST_F(CardHandlesTest, OpenAndCloseRefusalsInOrderOfPrecedence) {
    enum class List { Fails, NoMatch, TwoMatching };
    struct Op {
        const char *name;
        int32_t (*call)(int32_t);
        sim::Fn driverCall;
    };
    const Op ops[] = {{"OpenCard", OpenCard, sim::Fn::Open}, {"CloseCard", CloseCard, sim::Fn::Close}};
    const int32_t cards[] = {1, 2, 3, 0, -1, 11, INT32_MIN, INT32_MAX};

    for (const Op &op : ops)
        for (List list : {List::Fails, List::NoMatch, List::TwoMatching})
            for (int32_t card : cards) {
                if (list == List::TwoMatching && (card == 1 || card == 2)) continue;  // accepted
                Fresh();
                AddCard("Quorvane_E_SN1");
                AddCard("Other_A_SN9");
                AddCard("Quorvane_E_SN2");
                const int third = AddCard("Quorvane_E_SN3");
                for (int32_t n = 1; n <= 3; ++n) ASSERT_EQ(OpenCard(n), STATUS_OK);
                sim::RemoveDevice(third);  // slot 3 still holds its handle, above the count now
                // A failing list build also beats "no match": the filter matches nothing then.
                if (list != List::TwoMatching) SetCardNameFilter("Zephyr");
                if (list == List::Fails) sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);
                const int32_t expected = list == List::Fails     ? int32_t(FT_IO_ERROR)
                                         : list == List::NoMatch ? STATUS_NO_CARDS
                                                                 : STATUS_BAD_CARD;
                const Slots before = SnapshotSlots();
                sim::ClearLog();

                EXPECT_EQ(op.call(card), expected) << op.name << "(" << card << ") list " << int(list);
                EXPECT_EQ(CountOf(op.driverCall), 0u) << op.name << "(" << card << ")";
                EXPECT_TRUE(SnapshotSlots() == before) << op.name << "(" << card << ")";
                EXPECT_EQ(sim::OpenHandleCount(), 3u);
            }
}

TEST_F(CardHandlesTest, FailedOpenLeavesTheSlotAsItWas) {
    Fresh();
    const int first = AddCard("Quorvane_E_SN1");
    const int second = AddCard("Quorvane_E_SN2");

    // Never opened: the driver's status, and the card number stays not open.
    sim::FailNext(sim::Fn::Open, 1, FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(OpenCard(2), int32_t(FT_DEVICE_NOT_OPENED));
    EXPECT_EQ(CardHandles[2], nullptr);
    sim::ClearLog();
    EXPECT_EQ(ResetCard(2), STATUS_NOT_OPEN);
    EXPECT_TRUE(sim::Log().empty());

    // Open: the earlier handle stays and still reaches the same card.
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    FT_HANDLE handle = CardHandles[1];
    ASSERT_NE(handle, nullptr);
    sim::FailNext(sim::Fn::Open, 1, FT_IO_ERROR);
    EXPECT_EQ(OpenCard(1), int32_t(FT_IO_ERROR));
    EXPECT_EQ(CardHandles[1], handle);

    sim::ClearLog();
    EXPECT_EQ(ResetCard(1), STATUS_OK);
    ExpectResetSequence(handle);
    for (const auto &call : CallsOf(sim::Fn::SetBitMode)) EXPECT_EQ(call.cardId, first);
    EXPECT_EQ(Card(first).fpgaResets, 1);
    EXPECT_EQ(Card(second).fpgaResets, 0);
}

TEST_F(CardHandlesTest, ReopenReplacesTheSlotWithoutClosingTheEarlierHandle) {
    Fresh();
    const int first = AddCard("Quorvane_E_SN1");
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    FT_HANDLE earlier = CardHandles[1];
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    FT_HANDLE later = CardHandles[1];
    EXPECT_NE(later, earlier);
    EXPECT_EQ(CountOf(sim::Fn::Close), 0u);
    EXPECT_EQ(sim::OpenHandleCount(), 2u);

    // Another device now listed first: the re-open takes it, and a close
    // closes only the handle stored last.
    const int inserted = AddCard("Quorvane_E_SN0");
    auto &devices = sim::Devices();
    std::rotate(devices.begin(), devices.end() - 1, devices.end());
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    EXPECT_EQ(CallsOf(sim::Fn::Open).back().cardId, inserted);
    FT_HANDLE newest = CardHandles[1];
    EXPECT_EQ(CloseCard(1), STATUS_OK);
    ASSERT_EQ(CountOf(sim::Fn::Close), 1u);
    EXPECT_EQ(CallsOf(sim::Fn::Close)[0].handle, HandleValue(newest));
    EXPECT_EQ(sim::OpenHandleCount(), 2u);
    EXPECT_EQ(CallsOf(sim::Fn::Open)[0].cardId, first);
}

TEST_F(CardHandlesTest, CloseEmptiesTheSlotWhateverTheDriverReturns) {
    for (FT_STATUS closeStatus : {FT_STATUS(FT_OK), FT_STATUS(FT_IO_ERROR), FT_STATUS(FT_INVALID_HANDLE)}) {
        Fresh();
        AddCard("Quorvane_E_SN1");
        AddCard("Quorvane_E_SN2");
        ASSERT_EQ(OpenCard(1), STATUS_OK);
        FT_HANDLE handle = CardHandles[1];
        if (closeStatus != FT_OK) sim::FailNext(sim::Fn::Close, 1, closeStatus);
        sim::ClearLog();

        EXPECT_EQ(CloseCard(1), int32_t(closeStatus));
        const auto closes = CallsOf(sim::Fn::Close);
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].handle, HandleValue(handle));
        EXPECT_EQ(CardHandles[1], nullptr) << "status " << closeStatus;

        // Closed twice: refused after the enumeration, no second driver close.
        EXPECT_EQ(CloseCard(1), STATUS_NOT_OPEN);
        EXPECT_EQ(CountOf(sim::Fn::Close), 1u);
        EXPECT_EQ(CountOf(sim::Fn::CreateDeviceInfoList), 2u);
        EXPECT_EQ(ResetCard(1), STATUS_NOT_OPEN);
    }
    // A listed card that was never opened.
    EXPECT_EQ(CloseCard(2), STATUS_NOT_OPEN);
    EXPECT_EQ(CountOf(sim::Fn::Close), 1u);
}

TEST_F(CardHandlesTest, CloseUsesTheHandleStoredAtOpenAndKeepsItWhileTheCardIsGone) {
    Fresh();
    const int first = AddCard("Quorvane_E_SN1");
    const int second = AddCard("Quorvane_E_SN2");
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    FT_HANDLE handle = CardHandles[1];

    // Removed: no matching device, the handle stays and still reaches the card.
    const sim::Device firstDevice = sim::Devices()[0];
    sim::RemoveDevice(first);
    sim::RemoveDevice(second);
    EXPECT_EQ(CloseCard(1), STATUS_NO_CARDS);
    EXPECT_EQ(CardHandles[1], handle);
    EXPECT_EQ(CountOf(sim::Fn::Close), 0u);
    EXPECT_EQ(PowerDownCard(1), STATUS_OK);
    EXPECT_TRUE(Card(first).poweredDown);

    // Attached again behind another card: card number 1 now lists the other
    // device, yet the close closes the handle opened for the first.
    sim::AddDevice(sim::Described("Quorvane_E_SN3"));
    sim::Devices().push_back(firstDevice);
    EXPECT_EQ(CloseCard(1), STATUS_OK);
    const auto closes = CallsOf(sim::Fn::Close);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].handle, HandleValue(handle));
    EXPECT_EQ(closes[0].cardId, first);
    EXPECT_EQ(sim::OpenHandleCount(), 0u);
}

TEST_F(CardHandlesTest, ResetSendsThePulseAndReturnsToFifoMode) {
    Fresh();
    const int id = AddCard("Quorvane_E_SN1");
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    FT_HANDLE handle = CardHandles[1];
    sim::ClearLog();

    EXPECT_EQ(ResetCard(1), STATUS_OK);
    EXPECT_EQ(sim::Log().size(), 4u) << "no enumeration, nothing but the bit modes";
    ExpectResetSequence(handle);
    EXPECT_EQ(Card(id).fpgaResets, 1);
    EXPECT_EQ(Card(id).bitMode, FT_BITMODE_SYNC_FIFO);
    EXPECT_FALSE(Card(id).poweredDown);
    EXPECT_EQ(CardHandles[1], handle) << "the card stays open";
}

// Only the last bit-mode call's status is reported; all four calls and the
// wait happen whatever the earlier ones report.
TEST_F(CardHandlesTest, ResetReportsOnlyTheLastCall) {
    struct Case {
        std::vector<std::pair<int, FT_STATUS>> failures;  // 1-based position in the sequence
        int32_t expected;
    };
    const Case cases[] = {
        {{{1, FT_IO_ERROR}}, STATUS_OK},
        {{{1, FT_IO_ERROR}, {2, FT_INVALID_HANDLE}, {3, FT_DEVICE_NOT_FOUND}}, STATUS_OK},
        {{{4, FT_IO_ERROR}}, int32_t(FT_IO_ERROR)},
        {{{2, FT_IO_ERROR}, {4, FT_INSUFFICIENT_RESOURCES}}, int32_t(FT_INSUFFICIENT_RESOURCES)},
    };
    for (const Case &c : cases) {
        Fresh();
        AddCard("Quorvane_E_SN1");
        ASSERT_EQ(OpenCard(1), STATUS_OK);
        FT_HANDLE handle = CardHandles[1];
        for (const auto &[position, status] : c.failures)
            sim::FailCall(sim::CallCount() + uint64_t(position), status);
        sim::ClearLog();

        EXPECT_EQ(ResetCard(1), c.expected) << "first failure at " << c.failures[0].first;
        ExpectResetSequence(handle);
        EXPECT_EQ(CardHandles[1], handle);
    }
}

TEST_F(CardHandlesTest, ResetOfACardNotOpenSendsNothing) {
    Fresh();
    AddCard("Quorvane_E_SN1");
    AddCard("Quorvane_E_SN2");
    ASSERT_EQ(OpenCard(2), STATUS_OK);
    for (int32_t card : {1, 3, 0, -1, 11, INT32_MIN, INT32_MAX}) {
        const uint64_t calls = sim::CallCount();
        EXPECT_EQ(ResetCard(card), STATUS_NOT_OPEN) << card;
        EXPECT_EQ(sim::CallCount(), calls) << card;
    }
}

TEST_F(CardHandlesTest, PowerDownReportsNothing) {
    Fresh();
    AddCard("Quorvane_E_SN1");
    EXPECT_EQ(PowerDownCard(1), STATUS_OK);  // not open
    EXPECT_EQ(CountOf(sim::Fn::SetBitMode), 0u);
    ASSERT_EQ(OpenCard(1), STATUS_OK);
    sim::FailNext(sim::Fn::SetBitMode, 2, FT_IO_ERROR);
    EXPECT_EQ(PowerDownCard(1), STATUS_OK);
    EXPECT_EQ(CountOf(sim::Fn::SetBitMode), 2u);
}

// The simulated card counts a reset only for a CBUS2 pulse with CBUS3
// driven high, followed by the return to FIFO mode, and is powered down
// only while all four CBUS pins are driven low (an input pin floats high).
TEST_F(CardHandlesTest, SimulatedCardDecodesBitModes) {
    struct Case {
        const char *what;
        std::vector<BitMode> modes;
        int resets;
        bool poweredDown;
    };
    const std::vector<BitMode> reset(std::begin(RESET_SEQUENCE), std::end(RESET_SEQUENCE));
    const Case cases[] = {
        {"reset", reset, 1, false},
        {"two resets", {reset[0], reset[1], reset[2], reset[3], reset[0], reset[1], reset[2], reset[3]}, 2, false},
        {"pulse not yet back to FIFO", {reset[0], reset[1], reset[2]}, 0, false},
        {"CBUS2 never lowered", {reset[0], reset[1], reset[3]}, 0, false},
        {"pulse with CBUS3 low", {{0xF0, 0x20}, {0xF4, 0x20}, {0xF0, 0x20}, reset[3]}, 0, true},
        {"CBUS3 dropped after the pulse", {reset[0], reset[1], reset[2], {0xF0, 0x20}, reset[3]}, 0, true},
        {"pins as inputs", {{0x08, 0x20}, {0x0C, 0x20}, {0x08, 0x20}, reset[3]}, 0, false},
        {"power-down", {{0xF0, 0x20}, reset[3]}, 0, true},
        {"all pins inputs is no power-down", {{0x00, 0x20}, reset[3]}, 0, false},
        {"three pins low is no power-down", {{0xE0, 0x20}, reset[3]}, 0, false},
        {"reset after power-down", {{0xF0, 0x20}, reset[3], reset[0], reset[1], reset[2], reset[3]}, 1, false},
    };
    for (const Case &c : cases) {
        Fresh();
        const int id = AddCard("Quorvane_E_SN1");
        ASSERT_EQ(OpenCard(1), STATUS_OK);
        for (const BitMode &m : c.modes) ASSERT_EQ(FT_SetBitMode(CardHandles[1], m.mask, m.mode), FT_OK);
        EXPECT_EQ(Card(id).fpgaResets, c.resets) << c.what;
        EXPECT_EQ(Card(id).poweredDown, c.poweredDown) << c.what;
    }
}

}  // namespace
