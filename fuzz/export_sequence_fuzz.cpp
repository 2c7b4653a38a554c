// Random sequences of export calls on a few simulated devices, with driver
// calls failing at random (sim::FailNext, sim::FailCall), devices coming
// and going, and bytes waiting in the cards' receive queues.
//
// After every export: its result is one that its documented behaviour
// allows (and exactly the fault-free one when no injected failure hit the
// call); a card number that is not open makes no driver call; the
// library's handle slots follow the opens and closes; the driver holds as
// many handles as opens minus closes succeeded; and the register shadows
// hold the value of the last frame the driver accepted for each register,
// or the bank field of a memory-image transfer, which reaches the shadow
// before (and whether or not) it is written.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calibration/model_flags.h"
#include "card/quorvane_lib.h"
#include "card/registers.h"
#include "card/serial_number.h"
#include "d2xx/sim.h"
#include "fuzz/fuzz_support.h"
#include "link/handle_lookup.h"

namespace {

using sim::Fn;

// A failure injected for one driver function carries that function, so a
// result tells which call it came from; a failure injected by position can
// hit any function and carries ANY_CALL.
constexpr uint32_t FAULT_BASE = 0xF000;
// ANY_CALL is FAULT_BASE with every low bit set, 0xF0FF, so it still falls in the range IsInjected
// tests while naming no single driver function.
constexpr uint32_t ANY_CALL = FAULT_BASE | 0xFF;
// The function's code goes in the low byte; for the Fn values 0 to 7 that Step draws, FaultOf
// gives 0xF000 to 0xF007, so a passed-on status tells which driver call failed.
uint32_t FaultOf(Fn fn) { return FAULT_BASE | uint32_t(fn); }
// Masks off the low byte and compares the rest with FAULT_BASE, so every status from 0xF000
// through 0xF0FF counts as injected and anything else, FT_OK included, does not.
bool IsInjected(uint32_t status) { return (status & ~0xFFu) == FAULT_BASE; }


// The value Serial expects from Qvn_SerNum when, with no fault, the enumeration would refuse the
// card number.
constexpr int32_t SERIAL_UNREADABLE = 999999;
// Bits 26 and 27 of register 3, the field that BankFieldWithoutCalls replaces with a bank number.
constexpr uint32_t MEM_BANK = 0xC000000;
// Caps on actions per input and on devices attached at once, so a long input cannot grow a run
// without bound.
constexpr size_t MAX_ACTIONS = 96;
constexpr size_t MAX_DEVICES = 12;
// Quorvane_GetNumCards, Quorvane_Initialize and Quorvane_Ext10MHz put this word back as the
// filter, and the model mirrors that.
const char *const PRODUCT = "Quorvane";

// Descriptions picked to reach the filter and model rules: product words in lower and upper case,
// an empty string, an empty prefix before the underscore, a foreign prefix, two model words in one
// description, and a model word lying past the first 27 characters.
const char *const DESCRIPTIONS[] = {
    "Quorvane_E_SN00224_M2",        "quorvane_B2_SN00102",        "Quorvane_Z_OrvikB_SN0243_M16",
    "Quorvane_Z_OrvikX1_SN368_M16", "Quorvane_Z_Keldo_SN0900_M8", "Zephyr_A_SN0007",
    "",                             "_SN5",                       "QUORVANE",
    "Quorvane_Z_Orvik_Keldo_SN1",   "Quorvane_E_SNx1F_M8",        "Quorvane_AAAAAAAAAAAAAAAAAAAAAAA_OrvikX_SN7",
};

// The text up to the first zero byte of the fixed description array, or the whole array when it
// holds no zero, as random bytes from AddDevice may.
std::string DescriptionOf(const sim::Device &device) {
    size_t length = 0;
    while (length < device.description.size() && device.description[length] != 0) ++length;
    return std::string(reinterpret_cast<const char *>(device.description.data()), length);
}

// Upper-cases ASCII a to z only, so Matches ignores letter case for those letters and compares
// every other byte exactly.
char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 0x20) : c; }

// The filter must equal the prefix before the description's first underscore, letter case aside;
// with no underscore find gives npos and the whole text is the prefix. For "Quorvane",
// "quorvane_B2_SN00102" and "QUORVANE" match, while "_SN5" has an empty prefix that matches only
// an empty filter.
bool Matches(const std::string &description, const std::string &filter) {
    const std::string prefix = description.substr(0, description.find('_'));
    if (prefix.size() != filter.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(prefix[i]) != Fold(filter[i])) return false;
    return true;
}

// Little-endian: bytes 01 02 03 04 give 0x04030201.
uint32_t Le32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Register frames as the card reads them.
bool DecodeFrame(const sim::Call &call, int &reg, uint32_t &value) {
    // A 4-byte write is a frame for register 0 carrying all four bytes as its value. An 8-byte
    // write must open with three zero bytes, its fourth byte naming the register and the next four
    // holding the value: 00 00 00 03 78 56 34 12 decodes as register 3 with 0x12345678, and a
    // register byte outside 1 to 9 is no frame.
    if (call.fn != Fn::Write) return false;
    if (call.bytes.size() == 4) {
        reg = 0;
        value = Le32(call.bytes.data());
        return true;
    }
    if (call.bytes.size() != 8 || (Le32(call.bytes.data()) & 0xFFFFFF) != 0) return false;
    reg = call.bytes[3];
    value = Le32(call.bytes.data() + 4);
    return reg >= 1 && reg <= 9;
}
// An image block is a write longer than a frame whose first four bytes read 0x0B000000, that is
// three zero bytes and then 0x0B.
bool IsImageBlock(const sim::Call &call) {
    return call.fn == Fn::Write && call.bytes.size() > 8 && Le32(call.bytes.data()) == 0x0B000000;
}

// std::to_string prints fixed notation with six decimals, so 1e300 becomes a long digit string;
// the text only feeds failure messages.
std::string Show(double value) { return std::to_string(value); }

// FUZZ_TRACE=1 prints every export of a run, for reading a finding.
bool Tracing() {
    // Read once at the first call and kept for the rest of the process.
    static const bool tracing = std::getenv("FUZZ_TRACE") != nullptr;
    return tracing;
}

// Plays out one fuzz input: it keeps the model of what the library should hold (filter, open
// slots, register shadows, driver handle count) and checks the library against that model after
// each export.
class Session {
public:
    explicit Session(FuzzedDataProvider &input) : in_(input) {}

    // Devices come first, 0 to 4 of them, then actions until MAX_ACTIONS have run or the input is
    // spent.
    void Run() {
        const size_t devices = in_.ConsumeIntegralInRange<size_t>(0, 4);
        for (size_t i = 0; i < devices; ++i) AddDevice();
        for (size_t action = 0; action < MAX_ACTIONS && in_.remaining_bytes() > 0; ++action) Step();
    }

private:
    FuzzedDataProvider &in_;
    std::string filter_;            // the card-name filter as the calls so far have set it
    std::array<bool, 11> open_{};   // card numbers 1..10 that hold a handle
    // Expected values of the library's shadows for registers 0 to 7, rebuilt from the driver log
    // by ReplayShadow.
    std::array<uint32_t, 8> shadow_{};
    size_t replayed_ = 0;           // log entries taken into the shadow model
    size_t driverHandles_ = 0;      // opens minus closes that the driver accepted
    // Log size when the current export began; FaultHit, CallsMade and FailedCallOf look only at
    // entries from here on.
    size_t callStart_ = 0;

    // The range test comes before the index, so card numbers outside 1 to 10 read no slot and
    // count as not open.
    bool IsOpen(int32_t card) const { return card >= 1 && card <= 10 && open_[size_t(card)]; }

    // Stops at MAX_DEVICES. Otherwise half the time a listed description, else up to 64 raw bytes
    // copied into a value-initialised device, so the rest of its description stays zero and the
    // bytes may hold no underscore or a zero in the middle.
    void AddDevice() {
        if (sim::Devices().size() >= MAX_DEVICES) return;
        if (in_.ConsumeBool()) {
            sim::AddDevice(sim::Described(in_.PickValueInArray(DESCRIPTIONS)));
        } else {
            sim::Device device{};
            const std::string bytes = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange<size_t>(0, 64));
            std::memcpy(device.description.data(), bytes.data(), bytes.size());
            sim::AddDevice(device);
        }
    }

    // The devices that the filter matches, in the driver's order.
    std::vector<std::string> Matching(const std::string &filter) const {
        // Kept as descriptions in driver order, so entry card - 1 is the device that card number
        // should reach.
        std::vector<std::string> matching;
        for (const sim::Device &device : sim::Devices())
            if (Matches(DescriptionOf(device), filter)) matching.push_back(DescriptionOf(device));
        return matching;
    }

    // -2 to 12 covers numbers below 1, the ten slots and two numbers past them.
    int32_t Card() { return in_.ConsumeIntegralInRange<int32_t>(-2, 12); }

    // --- checks around every export

    void Begin() { callStart_ = sim::Log().size(); }
    // True when any driver call this export made came back with an injected status, whatever its
    // function; then only the looser checks apply.
    bool FaultHit() const {
        const auto &log = sim::Log();
        for (size_t i = callStart_; i < log.size(); ++i)
            if (IsInjected(log[i].status)) return true;
        return false;
    }
    size_t CallsMade() const { return sim::Log().size() - callStart_; }
    // The status is that of a call of fn, made by this export, that failed.
    bool FailedCallOf(int32_t status, Fn fn) const {
        // Needs both the function and the exact status, so a result counts as a passed-on failure
        // only when a call of that very function failed with it; an ANY_CALL failure qualifies
        // when it landed on that function.
        const auto &log = sim::Log();
        for (size_t i = callStart_; i < log.size(); ++i)
            if (log[i].fn == fn && IsInjected(log[i].status) && int32_t(log[i].status) == status) return true;
        return false;
    }
    void NoCallsFor(const char *what) {
        FUZZ_CHECK(CallsMade() == 0, std::string(what) + " on a card that is not open reached the driver");
    }

    // The log is replayed first so the shadows and handle count are current; then every shadow,
    // every slot 1 to 10 and the driver's handle total are compared.
    void End(const char *what) {
        if (Tracing()) std::fprintf(stderr, "%s: %zu driver calls\n", what, CallsMade());
        ReplayShadow();
        for (size_t r = 0; r < shadow_.size(); ++r)
            FUZZ_CHECK(RegisterShadow[r] == shadow_[r], std::string("after ") + what + " the shadow of register " +
                                                          std::to_string(r) + " is " + std::to_string(RegisterShadow[r]) +
                                                          ", the accepted frames say " + std::to_string(shadow_[r]));
        for (int32_t card = 1; card <= 10; ++card)
            FUZZ_CHECK((LookupHandle(card) != nullptr) == open_[size_t(card)],
                       std::string("after ") + what + " the handle slot of card " + std::to_string(card));
        FUZZ_CHECK(sim::OpenHandleCount() == driverHandles_, std::string("after ") + what + " the driver holds " +
                                                                 std::to_string(sim::OpenHandleCount()) + " handles");
    }

    // Incremental: replayed_ carries over between exports, so each log entry is taken in once. The
    // handle count follows accepted opens and closes only.
    void ReplayShadow() {
        const auto &log = sim::Log();
        for (; replayed_ < log.size(); ++replayed_) {
            const sim::Call &call = log[replayed_];
            if (call.fn == Fn::Open && call.status == FT_OK) ++driverHandles_;
            if (call.fn == Fn::Close && call.status == FT_OK) --driverHandles_;
            int reg = 0;
            uint32_t value = 0;
            if (!DecodeFrame(call, reg, value) || reg >= 8) continue;
            // The bank-field write is the register-3 frame right before an image.
            const bool bankField = reg == 3 && replayed_ + 1 < log.size() && IsImageBlock(log[replayed_ + 1]);
            // A frame for registers 0 to 7 sets its shadow only if the driver accepted it, except
            // a register-3 frame followed directly by an image block: that one counts even when
            // its write failed, while the same failed frame followed by anything else leaves the
            // shadow alone.
            if (call.status == FT_OK || bankField) shadow_[size_t(reg)] = value;
        }
    }
    // A memory-image transfer to a card that is not open still leaves its bank in the shadow.
    void BankFieldWithoutCalls(uint32_t bank) { shadow_[3] = (shadow_[3] & ~MEM_BANK) | uint32_t(uint64_t(bank) << 26); }

    // --- actions

    void Step() {
        // Thirty-one choices, with 30 falling to the default and counting again; cases 0 to 6
        // change the simulated world or the failure plan without calling an export.
        switch (in_.ConsumeIntegralInRange<int>(0, 30)) {
            case 0: AddDevice(); return;
            case 1:
                if (!sim::Devices().empty())
                    sim::RemoveDevice(sim::Devices()[in_.ConsumeIntegralInRange<size_t>(0, sim::Devices().size() - 1)].cardId);
                return;
            case 2: {
                const Fn fn = Fn(in_.ConsumeIntegralInRange<int>(0, 7));
                // The injected status carries the function drawn, so FailedCallOf can tie a
                // passed-on result back to it.
                sim::FailNext(fn, in_.ConsumeIntegralInRange<int>(1, 3), FaultOf(fn));
                return;
            }
            case 3: FailSoon(); return;
            case 4: FailSoon(); return;
            case 5: SetName(); return;
            case 6:
                if (!sim::Devices().empty())
                    sim::QueueReceive(sim::Devices()[in_.ConsumeIntegralInRange<size_t>(0, sim::Devices().size() - 1)].cardId,
                                      in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 8)));
                return;
            case 7: Count(); return;
            case 8: Open(); return;
            case 9: Close(); return;
            case 10: Details(); return;
            case 11: Reset(false); return;
            case 12: Reset(true); return;
            case 13: AlwaysZero("Quorvane_PWR_DWN", Quorvane_PWR_DWN(Card())); return;
            case 14: WriteReg(); return;
            case 15: ReadReg(); return;
            case 16: GetStatus(); return;
            case 17: AlwaysZero("Quorvane_SelExtTrig", Quorvane_SelExtTrig(Card(), in_.ConsumeIntegral<uint8_t>())); return;
            case 18: AlwaysZero("Quorvane_Run", Quorvane_Run(Card(), in_.ConsumeIntegral<uint8_t>())); return;
            case 19: AlwaysZero("Quorvane_Stop", Quorvane_Stop(Card())); return;
            case 20: AlwaysZero("Quorvane_SoftTrigger", Quorvane_SoftTrigger(Card())); return;
            case 21: AlwaysZero("Quorvane_Debug", Quorvane_Debug(Card(), in_.ConsumeIntegral<int32_t>())); return;
            case 22: RefusingBelowOne("Quorvane_Place_MRK2", [&](int32_t c) { return Quorvane_Place_MRK2(c, in_.ConsumeIntegral<int32_t>()); }); return;
            case 23: ExternalReference(); return;
            case 24: ClockRate(); return;
            case 25: Serial(); return;
            case 26: SegCode(); return;
            case 27: MemoryImage(); return;
            case 28: SingleSegment(); return;
            case 29: Segments(); return;
            default: Count(); return;
        }
    }

    void FailSoon() {
        // The position is an absolute call number 1 to 700 ahead of the calls made so far, so the
        // failure may land in a later export or never.
        sim::FailCall(sim::CallCount() + in_.ConsumeIntegralInRange<uint64_t>(1, 700), ANY_CALL);
    }

    void SetName() {
        Begin();
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
            // The model treats a null name as an empty filter.
            case 0: SetCardName(nullptr); filter_.clear(); break;
            case 1: SetCardName("Zephyr"); filter_ = "Zephyr"; break;
            case 2: {
                const std::string name = in_.ConsumeRandomLengthString(16);
                SetCardName(name.c_str());
                filter_ = name.c_str();  // up to its first NUL
                break;
            }
            default: SetCardName(PRODUCT); filter_ = PRODUCT;
        }
        // Setting the filter is expected to touch no driver call at all.
        FUZZ_CHECK(CallsMade() == 0, "SetCardName reached the driver");
        End("SetCardName");
    }

    void Count() {
        // Set before the call: counting puts the product word back as the filter whether or not
        // the driver then fails.
        filter_ = PRODUCT;
        Begin();
        const int32_t count = Quorvane_GetNumCards();
        const int32_t expected = int32_t(Matching(PRODUCT).size());
        // A failed driver call may only shrink the count; it can never exceed the devices the
        // product word matches.
        FUZZ_CHECK(count >= 0 && count <= expected, "Quorvane_GetNumCards gave " + std::to_string(count));
        if (!FaultHit()) FUZZ_CHECK(count == expected, "Quorvane_GetNumCards gave " + std::to_string(count));
        End("Quorvane_GetNumCards");
    }

    // Status of an enumeration-based refusal when no failure hit the call.
    static int32_t Refusal(size_t count, int32_t card, bool countMatters) {
        // No cards wins over a bad number: with nothing matching, card 50 gives STATUS_NO_CARDS.
        // With countMatters false, a number from 1 to 10 past the matching count passes here, e.g.
        // card 3 with two matching devices, leaving the driver to answer.
        if (count == 0) return STATUS_NO_CARDS;
        if (card < 1 || card > 10 || (countMatters && size_t(card) > count)) return STATUS_BAD_CARD;
        return STATUS_OK;
    }

    void Open() {
        const int32_t card = Card();
        // Taken before Begin, so it reflects the filter and devices the open will see.
        const auto matching = Matching(filter_);
        Begin();
        const int32_t status = Quorvane_Open(card);
        FUZZ_CHECK(status == STATUS_OK || status == STATUS_NO_CARDS || status == STATUS_BAD_CARD ||
                       FailedCallOf(status, Fn::CreateDeviceInfoList) || FailedCallOf(status, Fn::Open),
                   "Quorvane_Open gave " + std::to_string(status));
        if (!FaultHit()) {
            FUZZ_CHECK(status == Refusal(matching.size(), card, true), "Quorvane_Open gave " + std::to_string(status));
            if (status == STATUS_OK) {
                // Model words count only within the first 27 characters:
                // "Quorvane_Z_Orvik_Keldo_SN1" sets Orvik and Keldo but not OrvikX, and the OrvikX
                // in the long run of As lies past the window and sets nothing.
                const std::string window = matching[size_t(card) - 1].substr(0, 27);
                FUZZ_CHECK(IsOrvik == (window.find("Orvik") != std::string::npos) &&
                               IsOrvikX == (window.find("OrvikX") != std::string::npos) &&
                               IsKeldo == (window.find("Keldo") != std::string::npos),
                           "model flags of \"" + matching[size_t(card) - 1] + "\"");
            }
        }
        // Whether or not a fault hit, an accepted open must hold a slot from 1 to 10.
        if (status == STATUS_OK) {
            FUZZ_CHECK(card >= 1 && card <= 10, "opened card number " + std::to_string(card));
            open_[size_t(card)] = true;
        }
        End("Quorvane_Open");
    }

    void Close() {
        const int32_t card = Card();
        const auto matching = Matching(filter_);
        // Taken before the call, since a close empties the slot.
        const bool wasOpen = IsOpen(card);
        Begin();
        const int32_t status = Quorvane_Close(card);
        FUZZ_CHECK(status == STATUS_OK || status == STATUS_NO_CARDS || status == STATUS_BAD_CARD ||
                       status == STATUS_NOT_OPEN || FailedCallOf(status, Fn::CreateDeviceInfoList) ||
                       FailedCallOf(status, Fn::Close),
                   "Quorvane_Close gave " + std::to_string(status));
        if (status == STATUS_NOT_OPEN) FUZZ_CHECK(!wasOpen, "Quorvane_Close called an open card not open");
        // The library's slot empties even when the driver refuses the close, while driverHandles_
        // drops only on an accepted close.
        if (status == STATUS_OK || FailedCallOf(status, Fn::Close)) {
            FUZZ_CHECK(wasOpen, "Quorvane_Close(" + std::to_string(card) + ") of a card that was not open gave " + std::to_string(status));
            open_[size_t(card)] = false;  // emptied whatever the driver said
        }
        if (!FaultHit()) {
            int32_t expected = Refusal(matching.size(), card, true);
            // The enumeration refusals come before the open check: with no matching device, even
            // an open card gives STATUS_NO_CARDS and keeps its slot.
            if (expected == STATUS_OK && !wasOpen) expected = STATUS_NOT_OPEN;
            FUZZ_CHECK(status == expected, "Quorvane_Close gave " + std::to_string(status));
        }
        End("Quorvane_Close");
    }

    void Details() {
        const int32_t card = Card();
        const auto matching = Matching(filter_);
        FT_Device_Info_Node record;
        // Filling the record with 0xA5 makes any write by a refused call show up in the byte
        // comparison below.
        std::memset(&record, 0xA5, sizeof record);
        const FT_Device_Info_Node untouched = record;
        // One call in 16 passes a null record, which must be refused before any driver call.
        const bool null = in_.ConsumeIntegralInRange<int>(0, 15) == 0;
        Begin();
        const int32_t status = Quorvane_GetCardDetails(card, null ? nullptr : &record);
        if (null) {
            FUZZ_CHECK(status == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_GetCardDetails(null)");
            End("Quorvane_GetCardDetails");
            return;
        }
        FUZZ_CHECK(status == STATUS_OK || status == STATUS_NO_CARDS || status == STATUS_BAD_CARD ||
                       status == FT_DEVICE_NOT_FOUND || FailedCallOf(status, Fn::CreateDeviceInfoList) ||
                       FailedCallOf(status, Fn::GetDeviceInfoDetail),
                   "Quorvane_GetCardDetails gave " + std::to_string(status));
        if (status != STATUS_OK)
            FUZZ_CHECK(std::memcmp(&record, &untouched, sizeof record) == 0, "a refused detail read wrote the record");
        if (!FaultHit()) {
            int32_t expected = Refusal(matching.size(), card, false);
            // Card 3 with two matching devices passes Refusal and must come back as the driver's
            // FT_DEVICE_NOT_FOUND.
            if (expected == STATUS_OK && size_t(card) > matching.size()) expected = FT_DEVICE_NOT_FOUND;
            FUZZ_CHECK(status == expected, "Quorvane_GetCardDetails gave " + std::to_string(status));
            // strnlen bounds the text at 64 bytes, so a description with no zero byte still
            // compares.
            if (status == STATUS_OK)
                FUZZ_CHECK(std::string(record.Description, strnlen(record.Description, 64)) == matching[size_t(card) - 1],
                           "the record of another device");
        }
        End("Quorvane_GetCardDetails");
    }

    void Reset(bool initialise) {
        const int32_t card = Card();
        const char *what = initialise ? "Quorvane_Initialize" : "Quorvane_Reset_FPGA";
        const uint64_t sleptBefore = SleptMilliseconds();
        Begin();
        const int32_t status = initialise ? Quorvane_Initialize(card) : Quorvane_Reset_FPGA(card);
        // Initialize puts the product word back as the filter, whether the card is open or not.
        if (initialise) filter_ = PRODUCT;
        if (!IsOpen(card)) {
            FUZZ_CHECK(status == STATUS_NOT_OPEN, std::string(what) + " of a card that is not open");
            NoCallsFor(what);
            // The wait is spent even for a card that is not open: 100 ms there, against 150 ms for
            // an open card.
            FUZZ_CHECK(SleptMilliseconds() - sleptBefore == 100, std::string(what) + " did not wait 100 ms");
        } else {
            FUZZ_CHECK(status == STATUS_OK || FailedCallOf(status, Fn::SetBitMode), std::string(what) + " gave " + std::to_string(status));
            if (!FaultHit()) FUZZ_CHECK(status == STATUS_OK, std::string(what) + " failed without a fault");
            FUZZ_CHECK(SleptMilliseconds() - sleptBefore == 150, std::string(what) + " did not wait 150 ms");
        }
        End(what);
    }

    // These exports must return 0 for any card number; the export is called before this runs, and
    // End's shadow, slot and handle checks cover what it sent.
    void AlwaysZero(const char *what, int32_t result) {
        FUZZ_CHECK(result == 0, std::string(what) + " gave " + std::to_string(result));
        End(what);
    }

    template <typename Call>
    void RefusingBelowOne(const char *what, Call call) {
        const int32_t card = Card();
        Begin();
        const int32_t result = call(card);
        // Card 0 or below gives STATUS_BAD_CARD; any other number, open or not, gives 0.
        FUZZ_CHECK(result == (card < 1 ? STATUS_BAD_CARD : 0), std::string(what) + " gave " + std::to_string(result));
        if (card < 1) FUZZ_CHECK(CallsMade() == 0, std::string(what) + " below card 1 reached the driver");
        End(what);
    }

    void ExternalReference() {
        const int32_t card = Card();
        const int32_t external = in_.ConsumeIntegral<int32_t>();
        // For card 1 or above, Ext10MHz puts the product word back as the filter, which the model
        // mirrors before the call.
        if (card >= 1) filter_ = PRODUCT;
        Begin();
        const int32_t result = Quorvane_Ext10MHz(card, external);
        FUZZ_CHECK(result == (card < 1 ? STATUS_BAD_CARD : 0), "Quorvane_Ext10MHz gave " + std::to_string(result));
        End("Quorvane_Ext10MHz");
    }

    void WriteReg() {
        const int32_t card = Card();
        // Half the draws fall in 0 to 11, around the limit of register 9; the rest take any byte.
        const uint8_t reg = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint8_t>(0, 11) : in_.ConsumeIntegral<uint8_t>();
        Begin();
        const int32_t status = Quorvane_Write_Reg(card, reg, in_.ConsumeIntegral<uint32_t>());
        if (!IsOpen(card)) {
            FUZZ_CHECK(status == STATUS_NOT_OPEN, "Quorvane_Write_Reg of a card that is not open");
            NoCallsFor("Quorvane_Write_Reg");
        } else if (reg > 9) {
            FUZZ_CHECK(status == STATUS_BAD_REGISTER && CallsMade() == 0, "Quorvane_Write_Reg of register " + std::to_string(reg));
        } else {
            FUZZ_CHECK(status == STATUS_OK || FailedCallOf(status, Fn::Write), "Quorvane_Write_Reg gave " + std::to_string(status));
        }
        End("Quorvane_Write_Reg");
    }

    void ReadReg() {
        const int32_t card = Card();
        const bool null = in_.ConsumeIntegralInRange<int>(0, 7) == 0;
        uint32_t value = 0xA5A5A5A5;
        Begin();
        const int32_t status = Quorvane_Read_Reg(card, null ? nullptr : &value);
        // The null check comes before the open check: a null pointer on a card that is not open
        // still gives STATUS_BAD_ARGUMENT.
        if (null) FUZZ_CHECK(status == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_Read_Reg(null)");
        else if (!IsOpen(card)) {
            FUZZ_CHECK(status == STATUS_NOT_OPEN && value == 0xA5A5A5A5, "Quorvane_Read_Reg of a card that is not open");
            NoCallsFor("Quorvane_Read_Reg");
        } else
            FUZZ_CHECK(status == STATUS_OK || FailedCallOf(status, Fn::Read), "Quorvane_Read_Reg gave " + std::to_string(status));
        End("Quorvane_Read_Reg");
    }

    void GetStatus() {
        const int32_t card = Card();
        const int nulls = in_.ConsumeIntegralInRange<int>(0, 15);
        uint32_t values[3] = {0xA5A5A5A5, 0xA5A5A5A5, 0xA5A5A5A5};
        uint32_t *rx = (nulls & 1) ? nullptr : &values[0], *tx = (nulls & 2) ? nullptr : &values[1];
        // Bit 0 nulls rx and bit 1 nulls tx; event is null only for 12 to 15, where bit 2 is set
        // and the draw is above 8. So 5 nulls rx alone and 6 nulls tx alone.
        uint32_t *event = (nulls & 4) && nulls > 8 ? nullptr : &values[2];
        Begin();
        const int32_t status = Quorvane_GetStatus(card, rx, tx, event);
        if (!rx || !tx || !event)
            FUZZ_CHECK(status == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_GetStatus with a null pointer");
        else if (!IsOpen(card)) {
            FUZZ_CHECK(status == STATUS_NOT_OPEN && values[0] == 0xA5A5A5A5 && values[1] == 0xA5A5A5A5 &&
                           values[2] == 0xA5A5A5A5,
                       "Quorvane_GetStatus of a card that is not open");
            NoCallsFor("Quorvane_GetStatus");
        } else
            FUZZ_CHECK(status == STATUS_OK || FailedCallOf(status, Fn::GetStatus), "Quorvane_GetStatus gave " + std::to_string(status));
        End("Quorvane_GetStatus");
    }

    double Rate() {
        // Both range bounds and values just outside them, zero, a negative, NaN, both infinities
        // and a huge value; the other half of the draws spread from 1e7 to 7e9, across and past
        // the range.
        static const double SPECIAL[] = {25e6, 6e9, 24999999.999, 6000000000.001, 0.0, -1.0, NAN, INFINITY,
                                         -INFINITY, 1234567800.0, 3002000000.0, 46953087.71, 4e9, 1e300};
        if (in_.ConsumeBool()) return in_.PickValueInArray(SPECIAL);
        return in_.ConsumeFloatingPointInRange<double>(1e7, 7e9);
    }

    void ClockRate() {
        const int32_t card = Card();
        const double rate = Rate();
        // Flags from the most recent successful open, read before the call; the expected result
        // follows them, not the card number.
        const bool orvikX = IsOrvikX, keldo = IsKeldo;
        Begin();
        const double result = Quorvane_SetClkRate(card, rate);
        const std::string what = "Quorvane_SetClkRate(" + Show(rate) + ") gave " + Show(result);
        // OrvikX is tested before the range, so even NaN or 7e9 must give 4e9.
        if (orvikX) {
            FUZZ_CHECK(result == 4e9, what);  // with the Keldo flag too: half the rate, doubled back
        } else if (std::isnan(rate) || rate < 25e6 || rate > 6e9) {
            FUZZ_CHECK(result == 0.0 && CallsMade() == 0, what);
        } else if (keldo) {
            // A Keldo result may exceed the request by twice the ordinary 4774 Hz step, or reach
            // 46875000 Hz at the low end, so a 25e6 request may come back anywhere up to 46875000.
            FUZZ_CHECK(result >= rate && result <= std::max(rate + 2 * 4774.0, 46875000.0), what);
        } else {
            // For example, 1e9 must give a value from 1e9 to 1000004774.
            FUZZ_CHECK(result >= rate && result <= rate + 4774.0, what);
        }
        End("Quorvane_SetClkRate");
    }

    void Serial() {
        const int32_t card = Card();
        const size_t matching = Matching(filter_).size();
        Begin();
        const int32_t serial = Qvn_SerNum(card);
        // Only the refusal case has a fixed answer; a readable card may give any number.
        if (!FaultHit() && Refusal(matching, card, true) != STATUS_OK)
            FUZZ_CHECK(serial == SERIAL_UNREADABLE, "Qvn_SerNum of an unreadable card gave " + std::to_string(serial));
        End("Qvn_SerNum");
    }

    // The bulk transfers and loaders: results, and that a card that is not
    // open gets nothing but still leaves the bank field in the shadow.
    int32_t TransferStatus(const char *what, int32_t card, int32_t status) {
        if (!IsOpen(card)) {
            FUZZ_CHECK(status == STATUS_NOT_OPEN, std::string(what) + " to a card that is not open gave " + std::to_string(status));
            NoCallsFor(what);
        } else {
            FUZZ_CHECK(status == STATUS_OK || FailedCallOf(status, Fn::Write), std::string(what) + " gave " + std::to_string(status));
        }
        return status;
    }

    void SegCode() {
        const int32_t card = Card();
        // 2046 is the highest accepted last index and 2047 the first refused one; 0xFFFFFFFF is
        // refused as well.
        static const uint32_t LAST[] = {0, 1, 2, 15, 2046, 2047, 0xFFFFFFFF};
        const uint32_t lastIndex = in_.ConsumeBool() ? in_.PickValueInArray(LAST) : in_.ConsumeIntegralInRange<uint32_t>(0, 40);
        const bool valid = lastIndex <= 2046;
        // A refused index gets a one-entry vector, so no table is built to its size.
        std::vector<uint64_t> entries(valid ? lastIndex + 1 : 1);
        for (uint64_t &entry : entries) entry = in_.ConsumeIntegral<uint64_t>();
        const bool null = in_.ConsumeIntegralInRange<int>(0, 15) == 0;
        Begin();
        const int32_t status = Quorvane_WriteSegCode(card, null ? nullptr : entries.data(), lastIndex);
        if (!valid || null)
            FUZZ_CHECK(status == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_WriteSegCode refusal");
        else
            TransferStatus("Quorvane_WriteSegCode", card, status);
        End("Quorvane_WriteSegCode");
    }

    void MemoryImage() {
        const int32_t card = Card();
        static const uint32_t COUNTS[] = {0, 1, 2, 3, 255, 8388609, 0xFFFFFFFF};
        const uint32_t count = in_.ConsumeBool() ? in_.PickValueInArray(COUNTS) : in_.ConsumeIntegralInRange<uint32_t>(1, 300);
        // 1 to 8388608 words (0x800000) are accepted; 0, 8388609 and 0xFFFFFFFF must be refused
        // with no driver call.
        const bool valid = count >= 1 && count <= 8388608;
        std::vector<uint16_t> words(valid ? count : 1);
        for (uint16_t &word : words) word = in_.ConsumeIntegral<uint16_t>();
        const int32_t half = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-1, 2) : in_.ConsumeIntegral<int32_t>();
        const uint32_t bank = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 3) : in_.ConsumeIntegral<uint32_t>();
        const bool null = in_.ConsumeIntegralInRange<int>(0, 15) == 0;
        Begin();
        const int32_t status = Quorvane_Write_QDR(card, null ? nullptr : words.data(), count, half, bank);
        if (!valid || null) {
            FUZZ_CHECK(status == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_Write_QDR refusal");
        } else {
            TransferStatus("Quorvane_Write_QDR", card, status);
            // A card that is not open gets no transfer, yet its bank still lands in shadow 3.
            if (!IsOpen(card)) BankFieldWithoutCalls(bank);
        }
        End("Quorvane_Write_QDR");
    }

    // The bank of the last image a load sends to a card that is not open.
    void LoaderBanksWithoutCalls(int32_t card, int32_t channel) {
        if (IsOpen(card)) return;
        if (IsOrvik || channel == 1) BankFieldWithoutCalls(0);  // B2 or A2 of channel 1: bank 0
        else if (channel == 2) BankFieldWithoutCalls(1);        // A2 of channel 2: bank 1
    }

    int32_t Level() { return in_.ConsumeIntegral<int32_t>(); }
    int32_t Channel() { return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(0, 3) : in_.ConsumeIntegral<int32_t>(); }
    // One draw in 8 gives card 0, the one number the loaders refuse outright.
    int32_t LoaderCard() { return in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? 0 : Card(); }

    void SingleSegment() {
        const int32_t card = LoaderCard(), channel = Channel();
        // The Orvik flag of the last open doubles the sample limit, from 0x800000 to 0x1000000.
        const uint32_t limit = IsOrvik ? 0x1000000 : 0x800000;
        const int pick = in_.ConsumeIntegralInRange<int>(0, 9);
        // Picks 0, 1 and 2 give 0, one past the limit and 0xFFFFFFFF, all refused; the rest draw 1
        // to 600.
        const uint32_t count = pick == 0 ? 0 : pick == 1 ? limit + 1 : pick == 2 ? 0xFFFFFFFF : in_.ConsumeIntegralInRange<uint32_t>(1, 600);
        const bool valid = count >= 1 && count <= limit;
        std::vector<uint16_t> samples(valid ? count : 1);
        for (uint16_t &sample : samples) sample = in_.ConsumeIntegral<uint16_t>();
        const bool null = in_.ConsumeIntegralInRange<int>(0, 15) == 0;
        Begin();
        const int32_t result = Quorvane_CreateSingleSegment(card, channel, count, in_.ConsumeIntegral<uint32_t>(), Level(),
                                                            Level(), null ? nullptr : samples.data(), in_.ConsumeIntegral<int32_t>());
        // Card 0 is refused before the arguments are checked; any other number, open or not and
        // even negative, returns 0 once the arguments pass.
        if (card == 0) FUZZ_CHECK(result == STATUS_BAD_CARD && CallsMade() == 0, "Quorvane_CreateSingleSegment for card 0");
        else if (!valid || null) FUZZ_CHECK(result == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_CreateSingleSegment refusal");
        else {
            FUZZ_CHECK(result == 0, "Quorvane_CreateSingleSegment gave " + std::to_string(result));
            if (!IsOpen(card)) NoCallsFor("Quorvane_CreateSingleSegment");
            LoaderBanksWithoutCalls(card, channel);
        }
        End("Quorvane_CreateSingleSegment");
    }

    void Segments() {
        const int32_t card = LoaderCard(), channel = Channel();
        const int pick = in_.ConsumeIntegralInRange<int>(0, 9);
        // 1001 and 0xFFFFFFFF exceed the 1000-segment limit; most draws give 0 to 6 segments.
        const uint32_t count = pick == 0 ? 1001 : pick == 1 ? 0xFFFFFFFF : in_.ConsumeIntegralInRange<uint32_t>(0, 6);
        const bool countValid = count <= 1000;
        std::vector<std::vector<uint16_t>> samples;
        std::vector<TSegment> records(countValid ? count : 1);
        uint64_t total = 0;
        bool nullSamples = false;
        for (TSegment &record : records) {
            const int kind = in_.ConsumeIntegralInRange<int>(0, 15);
            // A length far past the limit with a one-sample array: only a refusal keeps it unread.
            record.Length = kind == 0 ? 8400002u : in_.ConsumeIntegralInRange<uint32_t>(0, 200);
            samples.emplace_back(kind == 0 ? 1 : record.Length);
            for (uint16_t &sample : samples.back()) sample = in_.ConsumeIntegral<uint16_t>();
            record.Samples = kind == 1 ? nullptr : samples.back().data();
            // A null array with length 0 is allowed, so only a non-empty one counts toward the
            // refusal.
            nullSamples = nullSamples || (kind == 1 && record.Length > 0);
            record.Loops = in_.ConsumeIntegral<uint32_t>();
            record.WaitTrigger = in_.ConsumeIntegralInRange<int32_t>(-1, 2);
            total += record.Length;
        }
        const bool null = in_.ConsumeIntegralInRange<int>(0, 15) == 0;
        // A copy of the host's samples, compared after the call to show the library only reads
        // them.
        const auto before = samples;
        Begin();
        const int32_t result = Quorvane_CreateSegments(card, channel, count, Level(), Level(), null ? nullptr : records.data(),
                                                       in_.ConsumeIntegral<uint8_t>());
        if (card == 0) {
            FUZZ_CHECK(result == STATUS_BAD_CARD && CallsMade() == 0, "Quorvane_CreateSegments for card 0");
        } else if (!countValid || (null && count > 0) || (!null && (nullSamples || total > 8400001))) {
            // A null record array is refused only when count is above 0, and a total above 8400001
            // samples is refused, so one kind-0 record of 8400002 alone already triggers the
            // refusal.
            FUZZ_CHECK(result == STATUS_BAD_ARGUMENT && CallsMade() == 0, "Quorvane_CreateSegments refusal");
        } else {
            FUZZ_CHECK(result == 0, "Quorvane_CreateSegments gave " + std::to_string(result));
            if (!IsOpen(card)) NoCallsFor("Quorvane_CreateSegments");
            LoaderBanksWithoutCalls(card, channel);
        }
        // Checked on every path, refusals included.
        FUZZ_CHECK(samples == before, "Quorvane_CreateSegments wrote the host's samples");
        End("Quorvane_CreateSegments");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Each input starts from a fresh library and ends with sim::Reset, so devices, handles,
    // shadows and the call log never carry over from one input to the next.
    FreshLibrary();
    FuzzedDataProvider input(data, size);
    Session(input).Run();
    sim::Reset();
    return 0;
}
