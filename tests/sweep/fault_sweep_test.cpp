// Fault sweep over the main road: the road is walked once without faults
// to count its driver calls, then once for every one of those calls with
// that call failing. After each walk the results, the calls made, the
// library's register shadows and synthesiser words, and what the card
// holds are compared with the road model and with these rules:
//
// - Register shadows: after every export, the shadow of each register 0-7
//   holds the value of the last frame for it that the driver accepted,
//   except that the bank-field write of a memory-image transfer goes into
//   the shadow of register 3 before it is sent, and stays there when it
//   fails (or when the card is not open) until a later write of register 3
//   succeeds. Hence, for every register the card actually received since
//   its last FPGA reset, the card holds what the shadow holds; a register
//   it has not received since then holds 0 on the card, whatever the
//   shadow says.
// - A failed frame is missing from the card, and nothing else is.
// - The card's latched synthesiser word of each address equals the
//   library's SynthWords when every frame of the last word for that
//   address arrived and no frame of a later word failed. (The converse
//   does not hold in general: a lost clock edge inside a run of equal
//   leading bits, or a lost latch edge when the register already held the
//   same word, leaves the card with the right word all the same.)
// - Memory images go to the half and bank of their channel when their
//   half and bank writes arrived; images and tables carry the same bytes
//   as on the fault-free road of a card with the same model flags.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "calibration/model_flags.h"
#include "card/clock_synthesiser.h"
#include "card/registers.h"
#include "link/handle_lookup.h"
#include "tests/fixture.h"
#include "tests/sweep/recording_sleep.h"
#include "tests/sweep/road.h"

namespace {

constexpr uint32_t SYNTH_DATA = 0x20;
constexpr uint32_t MEM_HALF = 0x2000000, MEM_BANK = 0xC000000;
constexpr uint32_t SEQ_END_ADDRESS = 0x7FFFF;
constexpr size_t MAX_REPORTED = 30;

uint32_t Le32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

struct Frame {
    int reg = -1;
    uint32_t value = 0;
};
// A register frame as the card reads it: 4 bytes for register 0, 8 bytes
// with the register number in byte 3 for registers 1 to 9.
bool DecodeFrame(const sim::Call &call, Frame &frame) {
    if (call.fn != sim::Fn::Write) return false;
    if (call.bytes.size() == 4) {
        frame = {0, Le32(call.bytes.data())};
        return true;
    }
    if (call.bytes.size() == 8 && (Le32(call.bytes.data()) & 0xFFFFFF) == 0 && call.bytes[3] >= 1 &&
        call.bytes[3] <= 9) {
        frame = {call.bytes[3], Le32(call.bytes.data() + 4)};
        return true;
    }
    return false;
}
int BlockCode(const sim::Call &call) {
    if (call.fn != sim::Fn::Write || call.bytes.size() <= 8 || (Le32(call.bytes.data()) & 0xFFFFFF) != 0) return 0;
    return call.bytes[3];
}

struct Reference {
    std::vector<std::vector<uint8_t>> blocks;  // every data block of the fault-free road, in order
    std::array<double, ROAD_STEPS> results{};
    size_t calls = 0;
};

void StartRoad(CardKind kind, uint64_t failingSeq) {
    sim::Reset();
    ResetLibraryState();
    RecordedSleeps().clear();
    AttachRoadDevices(kind);
    if (failingSeq != 0) sim::FailCall(failingSeq, FAULT_STATUS);
}

const Reference &FaultFree(CardKind kind) {
    static std::map<CardKind, Reference> references;
    auto found = references.find(kind);
    if (found != references.end()) return found->second;
    StartRoad(kind, 0);
    Reference reference;
    reference.results = DriveRoad().results;
    reference.calls = sim::Log().size();
    for (const sim::Call &call : sim::Log())
        if (BlockCode(call) != 0) reference.blocks.push_back(call.bytes);
    return references.emplace(kind, reference).first->second;
}

// What one faulted walk did, compared with what the model and the rules
// say it must have done.
class WalkCheck {
public:
    WalkCheck(CardKind kind, uint64_t failingSeq, const RoadRun &run)
        : kind_(kind),
          failingSeq_(failingSeq),
          run_(run),
          expect_(PredictRoad(kind, failingSeq)),
          log_(sim::Log()),
          card_(sim::CardState(ROAD_CARD_ID)) {}

    std::vector<std::string> Problems() {
        CheckResults();
        CheckSleeps();
        if (CheckCalls()) {
            Replay();
            CheckCardAtEnd();
            CheckSynthesiser();
        }
        CheckLibraryAtEnd();
        return problems_;
    }

private:
    CardKind kind_;
    uint64_t failingSeq_;
    const RoadRun &run_;
    RoadExpectation expect_;
    const std::vector<sim::Call> &log_;
    const sim::Card &card_;
    std::vector<std::string> problems_;
    std::vector<long> logOf_;  // log entry of each expected event, -1 for shadow-only events

    // State rebuilt from the log.
    std::array<uint32_t, 8> shadow_{};
    uint32_t savedControl_ = 0;
    std::array<uint32_t, 16> cardRegisters_{};
    std::array<bool, 16> receivedSinceReset_{};
    uint8_t cbus_ = 0x0F;
    int pulse_ = 0, resets_ = 0;
    uint64_t framesReceived_ = 0;
    std::map<std::pair<int, int>, std::vector<uint16_t>> memory_;
    int strayImages_ = 0, tablesReceived_ = 0;
    std::vector<uint64_t> table_;
    size_t blocksSeen_ = 0;

    template <typename... Parts>
    void Fail(const Parts &...parts) {
        std::ostringstream text;
        (text << ... << parts);
        problems_.push_back(text.str());
    }

    void CheckResults() {
        for (size_t i = 0; i < ROAD_STEPS; ++i)
            if (run_.results[i] != expect_.results[i])
                Fail(StepName(Step(i)), " returned ", std::to_string(run_.results[i]), ", expected ",
                     std::to_string(expect_.results[i]));
    }

    void CheckSleeps() {
        if (RecordedSleeps() != expect_.sleeps) Fail("sleeps differ from the model's");
        for (size_t i = 0; i < ROAD_STEPS; ++i)
            if (run_.sleepEnd[i] != expect_.sleepEnd[i]) Fail(StepName(Step(i)), " slept a different number of times");
    }

    // The calls made must be the model's, one for one, in order.
    bool CheckCalls() {
        size_t l = 0;
        logOf_.assign(expect_.events.size(), -1);
        for (size_t e = 0; e < expect_.events.size(); ++e) {
            const ExpectedEvent &event = expect_.events[e];
            if (event.kind == ExpectedEvent::BankFieldOnly) continue;
            if (l >= log_.size()) {
                Fail("the road made ", log_.size(), " driver calls, the model expects more (next: ",
                     sim::FnName(event.fn), ")");
                return false;
            }
            const sim::Call &call = log_[l];
            if (!SameCall(event, call)) {
                Fail("driver call ", call.seq, " is ", sim::FnName(call.fn), " (", call.bytes.size(),
                     " bytes), the model expects ", sim::FnName(event.fn), Describe(event));
                return false;
            }
            const uint32_t status = event.fails ? FAULT_STATUS : uint32_t(FT_OK);
            if (call.status != status) Fail("driver call ", call.seq, " returned ", call.status);
            logOf_[e] = long(l++);
        }
        if (l != log_.size()) {
            Fail("the road made ", log_.size() - l, " driver calls more than the model, from call ", log_[l].seq, " (",
                 sim::FnName(log_[l].fn), ")");
            return false;
        }
        return true;
    }
    static std::string Describe(const ExpectedEvent &event) {
        if (event.reg >= 0) return " of register " + std::to_string(event.reg);
        if (event.blockCode != 0) return " of a block with code " + std::to_string(event.blockCode);
        return "";
    }
    static bool SameCall(const ExpectedEvent &event, const sim::Call &call) {
        if (call.fn != event.fn) return false;
        switch (event.fn) {
            case sim::Fn::GetDeviceInfoDetail:
            case sim::Fn::Open: return call.index == event.index;
            case sim::Fn::SetBitMode: return call.mask == event.mask && call.mode == event.mode;
            case sim::Fn::Write: {
                Frame frame;
                if (event.reg >= 0) return DecodeFrame(call, frame) && frame.reg == event.reg;
                return BlockCode(call) == event.blockCode;
            }
            default: return true;
        }
    }

    bool Succeeded(size_t e) const { return logOf_[e] >= 0 && log_[size_t(logOf_[e])].status == FT_OK; }

    void Replay() {
        size_t step = 0;
        for (size_t e = 0; e <= expect_.events.size(); ++e) {
            while (step < ROAD_STEPS && expect_.eventsEnd[step] == e) CheckStepEnd(step++, e);
            if (e == expect_.events.size()) break;
            const ExpectedEvent &event = expect_.events[e];
            if (event.kind == ExpectedEvent::BankFieldOnly) {
                shadow_[3] = (shadow_[3] & ~MEM_BANK) | uint32_t(uint64_t(event.bank) << 26);
                continue;
            }
            ReplayCall(e, event, log_[size_t(logOf_[e])]);
        }
    }

    void CheckStepEnd(size_t step, size_t e) {
        const size_t logged = e == 0 ? 0 : NextLogIndex(e);
        if (run_.logEnd[step] != logged)
            Fail(StepName(Step(step)), " ended after driver call ", run_.logEnd[step], ", the model after ", logged);
        for (int r = 0; r < 8; ++r)
            if (run_.shadows[step][size_t(r)] != shadow_[size_t(r)])
                Fail("after ", StepName(Step(step)), " the shadow of register ", r, " is 0x", std::hex,
                     run_.shadows[step][size_t(r)], ", expected 0x", shadow_[size_t(r)]);
    }
    size_t NextLogIndex(size_t e) const {
        for (size_t i = e; i-- > 0;)
            if (logOf_[i] >= 0) return size_t(logOf_[i]) + 1;
        return 0;
    }

    void ReplayCall(size_t e, const ExpectedEvent &event, const sim::Call &call) {
        const bool ok = call.status == FT_OK;
        Frame frame;
        if (event.fn == sim::Fn::Write && event.reg >= 0 && DecodeFrame(call, frame)) {
            CheckFrameValue(event, frame, call.seq);
            if (frame.reg < 8 && (ok || event.bankField)) shadow_[size_t(frame.reg)] = frame.value;
            if (ok) {
                cardRegisters_[size_t(frame.reg)] = frame.value;
                receivedSinceReset_[size_t(frame.reg)] = true;
                ++framesReceived_;
            }
        } else if (event.fn == sim::Fn::Write && ok) {
            ReplayBlock(e, event, call);
        } else if (event.fn == sim::Fn::SetBitMode && ok) {
            ReplayBitMode(call.mask, call.mode);
        }
        if (event.fn == sim::Fn::Write && event.blockCode != 0) CheckBlockBytes(call);
    }

    // Each frame's value from the shadow of its register just before it.
    void CheckFrameValue(const ExpectedEvent &event, const Frame &frame, uint64_t seq) {
        const uint32_t shadow = frame.reg < 8 ? shadow_[size_t(frame.reg)] : 0;
        if (event.savesShadow) savedControl_ = shadow;
        uint32_t expected = frame.value;
        switch (event.op) {
            case ExpectedEvent::AnyValue: break;
            case ExpectedEvent::Word: expected = event.operand; break;
            case ExpectedEvent::SetBits: expected = shadow | event.operand; break;
            case ExpectedEvent::ClearBits: expected = shadow & ~event.operand; break;
            case ExpectedEvent::ChangeOnly:
                if ((frame.value & ~event.operand) != (shadow & ~event.operand)) expected = shadow;
                break;
            case ExpectedEvent::BankFieldOf:
                expected = (shadow & ~MEM_BANK) | uint32_t(uint64_t(event.operand) << 26);
                break;
            case ExpectedEvent::SeqEndIndex: expected = event.operand | (shadow & SEQ_END_ADDRESS); break;
            case ExpectedEvent::SavedWord: expected = savedControl_; break;
        }
        if (frame.value != expected)
            Fail("driver call ", seq, " wrote 0x", std::hex, frame.value, " to register ", std::dec, frame.reg,
                 ", expected 0x", std::hex, expected);
    }

    // The card's FPGA is reset by CBUS2 rising and falling while CBUS3 is
    // high, followed by the return to FIFO mode; an input pin reads high.
    void ReplayBitMode(uint8_t mask, uint8_t mode) {
        if (mode == 0x20) {
            const uint8_t outputs = mask >> 4;
            const uint8_t levels = uint8_t(((mask & outputs) | ~outputs) & 0x0F);
            const bool cbus3 = levels & 0x08, cbus2 = levels & 0x04, was2 = cbus_ & 0x04;
            if (!cbus3) pulse_ = 0;
            else if (cbus2 && !was2) pulse_ = 1;
            else if (!cbus2 && was2 && pulse_ == 1) pulse_ = 2;
            cbus_ = levels;
            return;
        }
        if (pulse_ == 2) {
            ++resets_;
            cardRegisters_.fill(0);
            receivedSinceReset_.fill(false);
        }
        pulse_ = 0;
    }

    void ReplayBlock(size_t e, const ExpectedEvent &event, const sim::Call &call) {
        const uint8_t *payload = call.bytes.data() + 4;
        const size_t length = call.bytes.size() - 4;
        if (event.blockCode == 10) {
            table_.clear();
            for (size_t at = 0; at + 8 <= length; at += 8)
                table_.push_back(uint64_t(Le32(payload + at)) | uint64_t(Le32(payload + at + 4)) << 32);
            ++tablesReceived_;
            return;
        }
        const uint32_t control = cardRegisters_[3];
        const int half = (control & MEM_HALF) ? 1 : 0, bank = int((control & MEM_BANK) >> 26);
        // Half and bank writes that arrived select the image's own memory.
        if (e >= 2 && Succeeded(e - 1) && Succeeded(e - 2) && (half != event.imageHalf || bank != event.imageBank))
            Fail("memory image ", blocksSeen_, " went to half ", half, " bank ", bank, ", meant for half ",
                 event.imageHalf, " bank ", event.imageBank);
        const size_t words = length / 2;
        const size_t kept = std::min<size_t>(cardRegisters_[2], words);
        std::vector<uint16_t> image(kept);
        for (size_t i = 0; i < kept; ++i) image[i] = uint16_t(payload[2 * i] | payload[2 * i + 1] << 8);
        if (bank == 3) ++strayImages_;
        else memory_[{half, bank}] = image;
    }

    void CheckBlockBytes(const sim::Call &call) {
        const Reference &reference = FaultFree(expect_.flagsRecognised ? kind_ : CardKind::Ordinary);
        if (blocksSeen_ >= reference.blocks.size() || reference.blocks[blocksSeen_] != call.bytes)
            Fail("data block ", blocksSeen_, " (driver call ", call.seq, ") differs from the fault-free road's");
        ++blocksSeen_;
    }

    void CheckCardAtEnd() {
        for (size_t r = 0; r < 10; ++r)
            if (card_.registers[r] != cardRegisters_[r])
                Fail("the card's register ", r, " holds 0x", std::hex, card_.registers[r], ", the frames it received say 0x",
                     cardRegisters_[r]);
        for (size_t r = 0; r < 8; ++r)
            if (receivedSinceReset_[r] && card_.registers[r] != RegisterShadow[r])
                Fail("register ", r, " on the card is 0x", std::hex, card_.registers[r], ", its shadow 0x",
                     RegisterShadow[r]);
        uint64_t frames = 0;
        for (uint32_t count : card_.registerWrites) frames += count;
        if (frames != framesReceived_) Fail("the card received ", frames, " frames, ", framesReceived_, " arrived");
        if (card_.fpgaResets != resets_) Fail("the card's FPGA was reset ", card_.fpgaResets, " times, expected ", resets_);
        for (int h = 0; h < 2; ++h)
            for (int b = 0; b < 3; ++b) {
                auto found = memory_.find({h, b});
                const std::vector<uint16_t> expected = found == memory_.end() ? std::vector<uint16_t>() : found->second;
                if (card_.memory[size_t(h)][size_t(b)] != expected) Fail("memory half ", h, " bank ", b, " differs");
            }
        if (card_.strayImages != strayImages_) Fail("stray images ", card_.strayImages, ", expected ", strayImages_);
        if (card_.segmentTableLoads != tablesReceived_ || card_.segmentTable != table_)
            Fail("the card's segment table differs from the last table it received");
        const bool lengthMayMismatch = FailingFrameIsRegister(2);
        if (card_.malformedWrites != 0 && !lengthMayMismatch)
            Fail("the card could not decode ", card_.malformedWrites, " writes");
    }
    bool FailingFrameIsRegister(int reg) const {
        for (const ExpectedEvent &event : expect_.events)
            if (event.fails) return event.reg == reg;
        return false;
    }

    struct Group {
        uint32_t intended = 0;
        bool allArrived = true;
        int frames = 0;
        size_t firstEvent = 0;
        uint32_t modelWord = 0;
    };
    void CheckSynthesiser() {
        std::vector<Group> groups;
        for (size_t e = 0; e < expect_.events.size(); ++e) {
            const ExpectedEvent &event = expect_.events[e];
            if (event.synthGroup < 0 || logOf_[e] < 0) continue;
            if (groups.empty() || groups.back().frames == 100) {
                groups.emplace_back();
                groups.back().firstEvent = e;
                groups.back().modelWord = event.synthWord;
            }
            Group &group = groups.back();
            Frame frame;
            DecodeFrame(log_[size_t(logOf_[e])], frame);
            const int i = group.frames++;
            // The word's bits are presented on the data line at frames 3, 6, ... 96.
            if (i >= 3 && i < 99 && i % 3 == 0) group.intended = group.intended << 1 | ((frame.value & SYNTH_DATA) ? 1 : 0);
            if (!Succeeded(e)) group.allArrived = false;
        }
        bool laterFailure = false;
        std::array<bool, 6> settled{};
        for (size_t g = groups.size(); g-- > 0;) {
            const Group &group = groups[g];
            if (group.intended != group.modelWord)
                Fail("synthesiser word ", g, " shifted out as 0x", std::hex, group.intended, ", expected 0x",
                     group.modelWord);
            const uint32_t address = group.intended & 7;
            if (address < 6 && !settled[address]) {
                settled[address] = true;
                if (group.allArrived && !laterFailure && card_.synth[address] != group.intended)
                    Fail("the card latched 0x", std::hex, card_.synth[address], " at address ", address,
                         " although every frame of 0x", group.intended, " arrived");
            }
            if (!group.allArrived) laterFailure = true;
        }
    }

    void CheckLibraryAtEnd() {
        for (size_t a = 0; a < 6; ++a)
            if (SynthWords[a] != expect_.synthWords[a])
                Fail("SynthWords[", a, "] is 0x", std::hex, SynthWords[a], ", expected 0x", expect_.synthWords[a]);
        const bool recognised = expect_.flagsRecognised;
        const uint8_t orvik = recognised && kind_ == CardKind::Orvik, keldo = recognised && kind_ == CardKind::Keldo;
        if (IsOrvik != orvik || IsKeldo != keldo || IsOrvikX != 0)
            Fail("model flags ", int(IsOrvik), int(IsOrvikX), int(IsKeldo), " after the road");
        if (sim::OpenHandleCount() != expect_.driverHandles)
            Fail("the driver has ", sim::OpenHandleCount(), " handles open, expected ", expect_.driverHandles);
        if ((LookupHandle(ROAD_CARD) != nullptr) != expect_.libraryHoldsHandle)
            Fail("the library's handle of card 1 is ", LookupHandle(ROAD_CARD) != nullptr ? "kept" : "gone");
    }
};

std::vector<std::string> Walk(CardKind kind, uint64_t failingSeq) {
    // The references are made first: making one walks a road of its own.
    FaultFree(CardKind::Ordinary);
    FaultFree(kind);
    StartRoad(kind, failingSeq);
    const RoadRun run = DriveRoad();
    return WalkCheck(kind, failingSeq, run).Problems();
}

class FaultSweep : public ::testing::TestWithParam<CardKind> {
protected:
    void TearDown() override { sim::Reset(); }
};

TEST_P(FaultSweep, FaultFreeRoad) {
    const Reference &reference = FaultFree(GetParam());
    const auto problems = Walk(GetParam(), 0);
    for (const std::string &problem : problems) ADD_FAILURE() << problem;
    const sim::Card &card = sim::CardState(ROAD_CARD_ID);
    EXPECT_EQ(card.fpgaResets, 2);
    EXPECT_TRUE(card.poweredDown);
    EXPECT_EQ(sim::OpenHandleCount(), 0u);
    const double clock = reference.results[size_t(Step::ClockRate)];
    const double synthesiser = sim::SynthRate(card) * (GetParam() == CardKind::Keldo ? 2.0 : 1.0);
    EXPECT_NEAR(synthesiser, clock, 1e-3);
    EXPECT_GE(clock, ROAD_RATE_HZ);
    EXPECT_LT(clock, ROAD_RATE_HZ + 2 * 4774.0);
    EXPECT_EQ(card.registers[3] & 0x00880400u, 0x400u) << "stopped, external reference";
    EXPECT_GT(reference.calls, 1800u);
}

// QUORVANE_SWEEP_STRIDE=n fails only every n-th call, for slow runners
// such as valgrind; the default fails every call.
uint64_t Stride() {
    const char *text = std::getenv("QUORVANE_SWEEP_STRIDE");
    const long stride = text == nullptr ? 1 : std::strtol(text, nullptr, 10);
    return stride < 1 ? 1 : uint64_t(stride);
}

TEST_P(FaultSweep, EachDriverCallOfTheRoadFails) {
    const size_t calls = FaultFree(GetParam()).calls;
    size_t reported = 0, failedWalks = 0;
    for (uint64_t seq = 1; seq <= calls; seq += Stride()) {
        const auto problems = Walk(GetParam(), seq);
        if (problems.empty()) continue;
        ++failedWalks;
        for (const std::string &problem : problems)
            if (reported++ < MAX_REPORTED) ADD_FAILURE() << "driver call " << seq << " failing: " << problem;
    }
    EXPECT_EQ(failedWalks, 0u) << "of " << calls << " walks";
}

INSTANTIATE_TEST_SUITE_P(Cards, FaultSweep,
                         ::testing::Values(CardKind::Ordinary, CardKind::Keldo, CardKind::Orvik),
                         [](const ::testing::TestParamInfo<CardKind> &param) {
                             switch (param.param) {
                                 case CardKind::Keldo: return std::string("Keldo");
                                 case CardKind::Orvik: return std::string("Orvik");
                                 case CardKind::Ordinary: break;
                             }
                             return std::string("Ordinary");
                         });

}  // namespace
