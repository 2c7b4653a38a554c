// The model of the road: which driver calls the exports make, in which
// order, and what each returns, when the call with a given sequence number
// fails. Written from the exports' documented behaviour, not from the
// library's code; it shares nothing with the library but the constants of
// the road.
#include <map>

#include "tests/sweep/road.h"

namespace {

using sim::Fn;

constexpr uint32_t STARTUP_WORDS_INTERNAL[6] = {0x00400005, 0x619161DC, 0xE9000013,
                                                0x00015E42, 0x80000141, 0x00C80000};
constexpr uint32_t STARTUP_WORDS_EXTERNAL[6] = {0x00400005, 0x619161DC, 0xE9000013,
                                                0x00004E42, 0x80000001, 0x00C80000};
constexpr uint32_t MOD = 2095;
constexpr uint32_t RESET_PULSE_MS = 50, AFTER_RESET_MS = 100;
constexpr uint32_t SYNTH_CLK = 0x10, SYNTH_DATA = 0x20, SYNTH_LE = 0x100, EXT_10MHZ = 0x400;
constexpr uint32_t WINDOW_ADJUST_BITS[] = {0x1000, 0x2000, 0x4000, 0x8000};
constexpr uint32_t SOFT_TRIG = 0x10000, INT_TRIG = 0x20000, RUN = 0x80000, SEQ_RESET = 0x100000,
                   SEQ_CLOCK = 0x200000, SEQ_MODE = 0x400000, MEM_HALF = 0x2000000, MEM_BANK = 0xC000000;
constexpr uint32_t CONTROL_DEFAULT = 0x0C000100;
constexpr uint64_t FILL_ENTRY = 0x0000000800080002;

// One synthesiser choice: divider exponent k, integer part INT, fractional part FRAC over MOD, and
// the rate f that they give.
struct Setting {
    uint32_t k, INT, FRAC;
    double f;
};

// Rate = 10 MHz × (INT + FRAC/MOD) / 2^k. For example, k=2, INT=493, FRAC=1733 gives 493.8272… ×
// 2.5e6 ≈ 1234568019 Hz.
double SettingRate(uint32_t k, uint32_t INT, uint32_t FRAC) {
    const double q = double(FRAC) / double(MOD);
    const double s = double(INT) + q;
    const double p = 10000000.0 * s;
    return p / double(1u << k);
}

// The synthesiser's scan: k from 7 down, INT from 300 up, FRAC from 0 up,
// the first setting that reaches the target. Whole k whose top setting
// falls short are skipped, which changes nothing about the hit.
Setting Scan(double target) {
    // The k-- > 0 test runs k through 7, 6, …, 0 and stops after 0 without wrapping. For the
    // road's 1234567800 Hz target, k=7 down to 3 fall short (k=3 tops out near 751 MHz). At k=2
    // the first hit is INT 493, FRAC 1733, because 1732/2095 stays below the needed 0.82712.
    for (uint32_t k = 8; k-- > 0;) {
        if (!(SettingRate(k, 600, MOD - 1) >= target)) continue;
        for (uint32_t INT = 300; INT <= 600; ++INT)
            for (uint32_t FRAC = 0; FRAC < MOD; ++FRAC)
                if (SettingRate(k, INT, FRAC) >= target) return {k, INT, FRAC, SettingRate(k, INT, FRAC)};
    }
    // No setting reaches the target, so the model expects the fastest one: k 0 with the top INT
    // and FRAC.
    return {0, 600, MOD - 1, SettingRate(0, 600, MOD - 1)};
}

// The road asks for few targets, each many times over.
Setting ScanSetting(double target) {
    // The cache is keyed by the exact double. It is static, so it outlives every RoadModel and is
    // shared by all PredictRoad calls.
    static std::map<double, Setting> scanned;
    auto found = scanned.find(target);
    if (found == scanned.end()) found = scanned.emplace(target, Scan(target)).first;
    return found->second;
}

// Memory image destinations, in the order the images are sent.
struct Destination {
    int half, bank;
};
constexpr Destination ORVIK_IMAGES[] = {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}};
constexpr Destination CHANNEL1_IMAGES[] = {{0, 1}, {1, 0}, {0, 0}};
constexpr Destination CHANNEL2_IMAGES[] = {{1, 2}, {0, 2}, {1, 1}};

// Replays the road step by step. Every driver call it expects is appended to out_.events through
// Emit, which numbers the calls and marks the one numbered failingSeq_ as failing. The state
// fields follow what the library is expected to hold: the open slot, the card flags, the saved
// synthesiser words and the product filter. Later steps branch on that state.
class RoadModel {
public:
    RoadModel(CardKind kind, uint64_t failingSeq) : kind_(kind), failingSeq_(failingSeq) {}

    RoadExpectation Walk() {
        out_.events.reserve(4096);
        for (size_t i = 0; i < ROAD_STEPS; ++i) {
            out_.results[i] = Perform(Step(i));
            out_.eventsEnd[i] = out_.events.size();
            out_.sleepEnd[i] = out_.sleeps.size();
        }
        out_.synthWords = synth_;
        out_.libraryHoldsHandle = open_;
        out_.driverHandles = driverHandles_;
        return out_;
    }

private:
    CardKind kind_;
    uint64_t failingSeq_;
    uint64_t seq_ = 0;
    RoadExpectation out_;
    bool productFilter_ = false;  // the filter is empty until the count sets the product word
    bool open_ = false;
    size_t driverHandles_ = 0;
    bool orvik_ = false, orvikX_ = false, keldo_ = false;
    bool externalReference_ = false;
    // Saved synthesiser words, indexed by the low three bits of each word sent.
    std::array<uint32_t, 6> synth_{};
    // Gives each SynthWord call its own group number, so its 100 frames can be told apart from the
    // next word's.
    int synthGroups_ = 0;

    // ExtReference runs the whole initialisation again with the external startup words, then sets
    // the reference bit, and reports 0 even if that initialisation failed. Power-down expects its
    // two bit-mode calls only while the card is open.
    double Perform(Step step) {
        switch (step) {
            case Step::Count: return Count();
            case Step::Open: return Open();
            case Step::Initialize: return Initialize();
            case Step::ExtReference:
                externalReference_ = true;
                Initialize();
                Control(ExpectedEvent::SetBits, EXT_10MHZ);
                return 0;
            case Step::ClockRate: return SetClockRate(ROAD_RATE_HZ);
            case Step::SingleLoad: return SingleLoad();
            case Step::SequenceLoad: return SequenceLoad();
            case Step::Run: return Run();
            case Step::Stop: Control(ExpectedEvent::ClearBits, RUN); return 0;
            case Step::PowerDown:
                if (open_) {
                    BitMode(0xF0, 0x20);
                    BitMode(0xFF, 0x40);
                }
                return 0;
            case Step::Close: return Close();
        }
        return -1;
    }

    // Sequence numbers start at 1 because of the pre-increment, so failingSeq_ 0 never matches.
    // Every emitted call uses a number, including frames whose status nobody reads.
    bool Emit(ExpectedEvent event) {
        event.fails = ++seq_ == failingSeq_;
        out_.events.push_back(event);
        return event.fails;
    }
    static ExpectedEvent CallOf(Fn fn) {
        ExpectedEvent event;
        event.fn = fn;
        return event;
    }
    bool DetailRead(uint32_t index) {
        ExpectedEvent event = CallOf(Fn::GetDeviceInfoDetail);
        event.index = index;
        return Emit(event);
    }
    bool BitMode(uint8_t mask, uint8_t mode) {
        ExpectedEvent event = CallOf(Fn::SetBitMode);
        event.mask = mask;
        event.mode = mode;
        return Emit(event);
    }
    // A register frame; a card that is not open gets none, and nobody
    // looks at a frame's status.
    void Frame(int reg, ExpectedEvent event = {}) {
        if (!open_) return;
        event.kind = ExpectedEvent::Call;
        event.fn = Fn::Write;
        event.reg = reg;
        Emit(event);
    }
    void Register(int reg, uint32_t value) {
        ExpectedEvent event;
        event.op = ExpectedEvent::Word;
        event.operand = value;
        Frame(reg, event);
    }
    void Control(ExpectedEvent::Op op, uint32_t operand, ExpectedEvent event = {}) {
        event.op = op;
        event.operand = operand;
        Frame(3, event);
    }
    void PulseSequencerClock(int pulses) {
        for (int i = 0; i < pulses; ++i) {
            Control(ExpectedEvent::SetBits, SEQ_CLOCK);
            Control(ExpectedEvent::ClearBits, SEQ_CLOCK);
        }
    }
    // A closed card yields 200 with no event and no sequence number; otherwise the block's status
    // follows whether its own call fails.
    uint32_t Block(int code, Destination destination = {-1, -1}) {
        if (!open_) return 200;
        ExpectedEvent event = CallOf(Fn::Write);
        event.blockCode = code;
        event.imageHalf = destination.half;
        event.imageBank = destination.bank;
        return Emit(event) ? FAULT_STATUS : 0;
    }

    // A failed detail read leaves a cleared record: an empty description,
    // which the product filter does not match.
    uint32_t Enumerate(int &count) {
        if (Emit(CallOf(Fn::CreateDeviceInfoList))) return FAULT_STATUS;
        count = 0;
        for (uint32_t i = 0; i < ROAD_DEVICES; ++i)
            if (!DetailRead(i) && i == CARD_DEVICE_INDEX && productFilter_) ++count;
        return 0;
    }
    // A full enumeration plus one more detail read of the card. Returns 100 when the card was not
    // counted, and the fault status when either the list or the last read fails.
    uint32_t ReadCardInfo() {
        int count = 0;
        if (const uint32_t status = Enumerate(count)) return status;
        if (count == 0) return 100;
        return DetailRead(CARD_DEVICE_INDEX) ? FAULT_STATUS : 0;
    }

    // The filter is set before enumerating, so the count is 1 unless the card's detail read fails;
    // a failed list creation reports 0 rather than a status.
    double Count() {
        productFilter_ = true;
        int count = 0;
        return Enumerate(count) == 0 ? count : 0;
    }
    // Once the open call succeeds the handle is held, and 0 is returned, even if the following
    // card-info read fails. In that case the card flags stay false and flagsRecognised stays
    // unset.
    double Open() {
        int count = 0;
        if (const uint32_t status = Enumerate(count)) return status;
        if (count == 0) return 100;
        ExpectedEvent open = CallOf(Fn::Open);
        open.index = CARD_DEVICE_INDEX;
        if (Emit(open)) return FAULT_STATUS;
        open_ = true;
        ++driverHandles_;
        if (ReadCardInfo() == 0) {
            orvik_ = kind_ == CardKind::Orvik;
            orvikX_ = false;
            keldo_ = kind_ == CardKind::Keldo;
            out_.flagsRecognised = true;
        }
        return 0;
    }
    // Closing needs a fresh enumeration that counts the card: 100 when it is not counted, and 200
    // when nothing is open. The driver's handle count drops only when the close call itself
    // succeeds.
    double Close() {
        int count = 0;
        if (const uint32_t status = Enumerate(count)) return status;
        if (count == 0) return 100;
        if (!open_) return 200;
        const bool fails = Emit(CallOf(Fn::Close));
        open_ = false;  // the slot is emptied whatever the driver says
        if (!fails) --driverHandles_;
        return fails ? FAULT_STATUS : 0;
    }

    // The after-reset sleep is recorded even for a closed card. Failures of the first three
    // bit-mode calls are ignored; only the last one decides the status.
    uint32_t ResetFpga() {
        if (!open_) {
            out_.sleeps.push_back(AFTER_RESET_MS);
            return 200;
        }
        BitMode(0xF8, 0x20);
        BitMode(0xFC, 0x20);
        BitMode(0xF8, 0x20);
        out_.sleeps.push_back(RESET_PULSE_MS);
        const bool fails = BitMode(0xFF, 0x40);
        out_.sleeps.push_back(AFTER_RESET_MS);
        return fails ? FAULT_STATUS : 0;
    }
    // 100 frames: latch up, clock down, latch down; per bit from bit 31
    // data, clock up, clock down; latch up.
    void SynthWord(uint32_t word) {
        if ((word & 7) < synth_.size()) synth_[word & 7] = word;
        ExpectedEvent event;
        event.synthGroup = synthGroups_++;
        event.synthWord = word;
        Control(ExpectedEvent::SetBits, SYNTH_LE, event);
        Control(ExpectedEvent::ClearBits, SYNTH_CLK, event);
        Control(ExpectedEvent::ClearBits, SYNTH_LE, event);
        for (int bit = 31; bit >= 0; --bit) {
            Control((word >> bit) & 1 ? ExpectedEvent::SetBits : ExpectedEvent::ClearBits, SYNTH_DATA, event);
            Control(ExpectedEvent::SetBits, SYNTH_CLK, event);
            Control(ExpectedEvent::ClearBits, SYNTH_CLK, event);
        }
        Control(ExpectedEvent::SetBits, SYNTH_LE, event);
    }
    // Holds the sequencer in reset for four clock pulses, then gives three more after releasing
    // it, sets run, and fires the soft trigger. The last frame restores the control word saved at
    // the INT_TRIG frame.
    double Run() {
        Control(ExpectedEvent::SetBits, SEQ_RESET);
        PulseSequencerClock(4);
        Control(ExpectedEvent::ClearBits, SEQ_RESET);
        PulseSequencerClock(3);
        Control(ExpectedEvent::SetBits, RUN);
        // The soft trigger saves the word it starts from and ends with it.
        ExpectedEvent saves;
        saves.savesShadow = true;
        Control(ExpectedEvent::SetBits, INT_TRIG, saves);
        Control(ExpectedEvent::ClearBits, SOFT_TRIG);
        Control(ExpectedEvent::SetBits, SOFT_TRIG);
        Control(ExpectedEvent::ClearBits, SOFT_TRIG);
        Control(ExpectedEvent::SavedWord, 0);
        return 0;
    }
    // synth_ is cleared before the reset, so a failed reset returns its status with no register or
    // synthesiser frames and leaves all saved words zero.
    double Initialize() {
        productFilter_ = true;
        synth_.fill(0);
        if (const uint32_t status = ResetFpga()) return status;
        const uint32_t defaults[8] = {0, 0, 0, CONTROL_DEFAULT, 0, 0, 0, 3};
        for (int reg = 0; reg < 8; ++reg) Register(reg, defaults[reg]);
        for (uint32_t word : externalReference_ ? STARTUP_WORDS_EXTERNAL : STARTUP_WORDS_INTERNAL) SynthWord(word);
        return 0;
    }

    // Each new word keeps the saved word's other bits and replaces one field: k at bit 20, INT at
    // bit 15, FRAC and MOD at bit 3. When synth_[4] is zero its low bits are 0, so the k word
    // lands in slot 0 and not slot 4. Keldo cards are tuned to half the rate and report double it.
    double SetClockRate(double rate) {
        if (orvikX_) rate = 4e9;
        const double target = keldo_ ? rate * 0.5 : rate;
        const Setting setting = ScanSetting(target);
        SynthWord((synth_[4] & 0xFF8FFFFF) | setting.k << 20);
        SynthWord((synth_[0] & 0x80007FFF) | setting.INT << 15);
        SynthWord((synth_[0] & 0xFFFF8007) | setting.FRAC << 3);
        SynthWord((synth_[1] & 0xFFFF8007) | MOD << 3);
        SynthWord((synth_[0] & 0xFFFF8007) | setting.FRAC << 3);
        SynthWord((synth_[1] & 0xFFFF8007) | MOD << 3);
        // Every built-in window-adjust code has both nibbles in 0..3: one
        // write for each of the four bits.
        if (ReadCardInfo() == 0)
            for (uint32_t bit : WINDOW_ADJUST_BITS) Control(ExpectedEvent::ChangeOnly, bit);
        return keldo_ ? setting.f * 2.0 : setting.f;
    }

    // Samples per table unit as a shift: single load 64 >> 4 = 4 units, or 2 on Orvik.
    uint32_t UnitShift() const { return orvik_ ? 5 : 4; }
    // For example, 64 samples give (64+1024) >> 2 = 272, or 136 on Orvik; the sequence's 80 give
    // 276.
    uint32_t ImageLength(uint32_t samples) const { return (samples + 1024) >> (orvik_ ? 3 : 2); }

    // Expects the length, then the half bit, then the bank field, then the image block, then the
    // bank field reset. While closed, the bank field change is recorded as a BankFieldOnly event
    // that uses no sequence number.
    void Image(Destination destination, uint32_t length) {
        Register(2, length);
        Control(destination.half == 1 ? ExpectedEvent::SetBits : ExpectedEvent::ClearBits, MEM_HALF);
        if (open_) {
            ExpectedEvent bankField;
            bankField.bankField = true;
            Control(ExpectedEvent::BankFieldOf, uint32_t(destination.bank), bankField);
        } else {
            ExpectedEvent bankOnly;
            bankOnly.kind = ExpectedEvent::BankFieldOnly;
            bankOnly.bank = uint32_t(destination.bank);
            out_.events.push_back(bankOnly);
        }
        Block(11, destination);
        Control(ExpectedEvent::SetBits, MEM_BANK);  // bank field back to 3
    }
    // Orvik cards take all six images whatever the channel; other cards take three for channel 1
    // or 2, and none for any other channel.
    void Images(int32_t channel, uint32_t samples) {
        const uint32_t length = ImageLength(samples);
        if (orvik_)
            for (const Destination &d : ORVIK_IMAGES) Image(d, length);
        else if (channel == 1)
            for (const Destination &d : CHANNEL1_IMAGES) Image(d, length);
        else if (channel == 2)
            for (const Destination &d : CHANNEL2_IMAGES) Image(d, length);
    }
    // Registers 4 to 6, the length in register 2, the table with its zero entry.
    void SegmentTable(uint32_t filled, uint32_t units) {
        Register(4, units + 5);
        Register(5, uint32_t(FILL_ENTRY));
        Register(6, uint32_t(FILL_ENTRY >> 32));
        Register(2, 2 * (filled + 1));
        Block(10);
    }
    double SingleLoad() {
        Control(ExpectedEvent::SetBits, SEQ_MODE);  // the road's sequence mode is 1
        SegmentTable(4, SINGLE_SAMPLES >> UnitShift());
        Images(SINGLE_CHANNEL, SINGLE_SAMPLES);
        return 0;
    }
    // With two segments, the end-index frame carries 3 << 19 = 0x180000, and register 4's end
    // address is kept from the shadow.
    double SequenceLoad() {
        uint32_t total = 0;
        for (const RoadSegment &segment : SEQUENCE_SEGMENTS) total += segment.length;
        const uint32_t n = uint32_t(std::size(SEQUENCE_SEGMENTS));
        Control(ExpectedEvent::SetBits, SEQ_MODE);
        SegmentTable(n + 3, total >> UnitShift());
        ExpectedEvent lastIndex;
        lastIndex.op = ExpectedEvent::SeqEndIndex;
        lastIndex.operand = (n + 1) << 19;
        Frame(4, lastIndex);
        Images(SEQUENCE_CHANNEL, total);
        return 0;
    }
};

}  // namespace

// Each prediction walks a fresh model, so only the ScanSetting cache carries over between calls.
RoadExpectation PredictRoad(CardKind kind, uint64_t failingSeq) { return RoadModel(kind, failingSeq).Walk(); }
