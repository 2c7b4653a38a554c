// The waveform loaders and the raw block transfers, once per input on a
// freshly opened simulated card of a random model, with arbitrary counts,
// lengths, loop counts, flags, levels, channels and a random register
// state before the call. What the card then holds (its segment table, its
// six sample memories and registers 2 to 6 and 3) must be what a small
// independent model of the tables and nibble-plane images predicts, and
// the host's arrays must come back as they should (swapped in place by a
// single-segment load on a Keldo card, untouched otherwise).
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "card/quorvane_lib.h"
#include "card/registers.h"
#include "d2xx/sim.h"
#include "fuzz/fuzz_support.h"

namespace {

// FILL fills the table's first two entries, and its low and high 32 bits are what registers 5 and
// 6 must hold; TRAILING plus the unit count is the entry after the last segment.
constexpr uint64_t FILL = 0x0000000800080002, TRAILING = 0x0000000800080005;
// Bits of register 3: bit 22 is sequence mode, bit 25 the memory half, bits 26-27 the bank field.
constexpr uint32_t SEQ_MODE = 0x400000, MEM_HALF = 0x2000000, MEM_BANK = 0xC000000;
// Bounds both SampleCount's accepted draws and the total of a sequence's lengths, split across its
// records.
constexpr uint32_t MAX_ACCEPTED_SAMPLES = 4096;  // keeps one input fast; limits are probed by refusals

// The description is handed to sim::Described; orvik means eight samples per word group, six
// memories, a 0x1000000 sample limit and units of 32 samples; keldo means samples and levels are
// bit-swapped.
struct Model {
    const char *description;
    bool orvik, keldo;
};
// PickValueInArray draws one of these four models per input.
const Model MODELS[] = {{"Quorvane_E_SN00224_M2", false, false},
                        {"Quorvane_Z_OrvikB_SN0243_M16", true, false},
                        {"Quorvane_Z_OrvikX1_SN368_M16", true, false},
                        {"Quorvane_Z_Keldo_SN0900_M8", false, true}};

// Indexes card.memory: half is 0 or 1, bank 0 to 2.
struct Memory {
    int half, bank;
};
// Image i goes to entry i: Orvik images 0-2 take nibbles 0, 1, 2 of the first four samples of each
// group of eight and land in half 1, images 3-5 take the last four samples and land in half 0,
// banks running 2, 1, 0.
const Memory ORVIK_MEMORIES[] = {{1, 2}, {1, 1}, {1, 0}, {0, 2}, {0, 1}, {0, 0}};
// Channels 1 and 2 each take three images, nibbles 0, 1, 2 in that order, and between them use all
// six memories without repeats.
const Memory CHANNEL1_MEMORIES[] = {{0, 1}, {1, 0}, {0, 0}};
const Memory CHANNEL2_MEMORIES[] = {{1, 2}, {0, 2}, {1, 1}};

// An Orvik card ignores the channel; on other cards a channel other than 1 or 2 gives no memories,
// so the load must leave every memory empty and register 3's half and bank bits alone.
std::vector<Memory> MemoriesOf(bool orvik, int32_t channel) {
    if (orvik) return {std::begin(ORVIK_MEMORIES), std::end(ORVIK_MEMORIES)};
    if (channel == 1) return {std::begin(CHANNEL1_MEMORIES), std::end(CHANNEL1_MEMORIES)};
    if (channel == 2) return {std::begin(CHANNEL2_MEMORIES), std::end(CHANNEL2_MEMORIES)};
    return {};
}

// Bit pairs 0/1 .. 8/9 trade places, bit 10 stays, bits 11-15 go.
uint16_t Swap(uint16_t s) {
    // Starting from bit 10 alone drops bits 11-15; e.g. 0xF801 becomes 0x0002.
    uint16_t out = s & 0x400;
    for (int pair = 0; pair < 10; pair += 2) {
        out |= uint16_t(((s >> pair) & 1) << (pair + 1));
        out |= uint16_t(((s >> (pair + 1)) & 1) << pair);
    }
    return out;
}

// The images of a load: plane k of every sample, four samples a word,
// between 14 words of start fill and 15 of end fill, zeros up to L.
std::vector<std::vector<uint16_t>> Images(const std::vector<uint16_t> &samples, uint16_t start, uint16_t end,
                                          bool orvik) {
    // With four samples a word, n % perWord trailing samples fill no word; the length adds 1024
    // samples' worth, so n = 10 gives 2 data words in 258, and 14 + data + 15 words always fit.
    const uint32_t n = uint32_t(samples.size());
    const uint32_t perWord = orvik ? 8 : 4;
    const uint32_t dataWords = n / perWord, length = (n + 1024) / perWord;
    std::vector<std::vector<uint16_t>> images;
    for (uint32_t image = 0; image < (orvik ? 6u : 3u); ++image) {
        // shift picks bits 0-3, 4-7 or 8-11, so sample bits 12-15 reach no image; half moves an
        // Orvik image to the second four samples of each eight.
        const uint32_t shift = 4 * (image % 3), half = image >= 3 ? 4 : 0;
        std::vector<uint16_t> words(length, 0);
        // The level's nibble fills all four places, e.g. nibble 0xA gives 0xAAAA.
        for (uint32_t i = 0; i < 14; ++i) words[i] = uint16_t(((start >> shift) & 0xF) * 0x1111);
        for (uint32_t w = 0; w < dataWords; ++w)
            for (uint32_t m = 0; m < 4; ++m)
                words[14 + w] |= uint16_t(((samples[perWord * w + half + m] >> shift) & 0xF) << (4 * m));
        for (uint32_t i = 0; i < 15; ++i) words[14 + dataWords + i] = uint16_t(((end >> shift) & 0xF) * 0x1111);
        images.push_back(words);
    }
    return images;
}

// Draws everything from the provider in a fixed order: the model in the constructor, then in Run
// the register state, the entry point and that entry point's arguments.
class Load {
public:
    explicit Load(FuzzedDataProvider &input) : in_(input), model_(in_.PickValueInArray(MODELS)) {}

    void Run() {
        // Starting fresh leaves exactly one simulated device, so card number 1 is the one just
        // added.
        FreshLibrary();
        cardId_ = sim::AddDevice(sim::Described(model_.description));
        FUZZ_CHECK(Quorvane_GetNumCards() == 1 && Quorvane_Open(1) == STATUS_OK, "the card does not open");
        // A register state left by earlier work: any control word, any register 4.
        if (in_.ConsumeBool()) Quorvane_Write_Reg(1, 3, in_.ConsumeIntegral<uint32_t>());
        if (in_.ConsumeBool()) Quorvane_Write_Reg(1, 4, in_.ConsumeIntegral<uint32_t>());
        // Read from the library's shadow after the optional writes; every later register 3 check
        // compares against this.
        control_ = RegisterShadow[3];
        // The four entry points are equally likely.
        switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
            case 0: SegCode(); break;
            case 1: MemoryImage(); break;
            case 2: SingleSegment(); break;
            default: Segments(); break;
        }
        // Whatever was called, the card must have decoded every write and registers 0-7 must match
        // the shadow.
        const sim::Card &card = Card();
        FUZZ_CHECK(card.malformedWrites == 0, "the card could not decode a write");
        for (uint32_t reg = 0; reg < 8; ++reg)
            FUZZ_CHECK(RegisterShadow[reg] == card.registers[reg], "register " + std::to_string(reg) + " and its shadow differ");
        // Closing must also release every driver handle.
        FUZZ_CHECK(Quorvane_Close(1) == STATUS_OK && sim::OpenHandleCount() == 0, "the card does not close");
    }

private:
    FuzzedDataProvider &in_;
    Model model_;
    int cardId_ = 0;
    uint32_t control_ = 0;  // register 3 before the call

    const sim::Card &Card() const { return sim::CardState(cardId_); }
    // A unit is 16 samples, or 32 on an Orvik card: 100 samples are 6 units, or 3.
    uint32_t UnitShift() const { return model_.orvik ? 5 : 4; }

    // Nothing reached the card.
    void CheckUntouched(const char *what) const {
        const sim::Card &card = Card();
        // Register 2 is expected to be zero because nothing before the call writes it after a
        // fresh open.
        FUZZ_CHECK(card.segmentTableLoads == 0 && card.registers[2] == 0 && card.registers[3] == control_,
                   std::string(what) + " refused, yet sent something");
        for (const auto &half : card.memoryLoads)
            for (int loads : half) FUZZ_CHECK(loads == 0, std::string(what) + " refused, yet sent an image");
    }

    // Each image in its memory; every other memory empty.
    void CheckMemories(const std::vector<std::vector<uint16_t>> &images, const std::vector<Memory> &memories) const {
        const sim::Card &card = Card();
        // A null pointer means that memory must be empty; images[i] is paired with memories[i], so
        // both come in matching order.
        std::array<std::array<const std::vector<uint16_t> *, 3>, 2> expected{};
        for (size_t i = 0; i < memories.size(); ++i) expected[size_t(memories[i].half)][size_t(memories[i].bank)] = &images[i];
        for (size_t h = 0; h < 2; ++h)
            for (size_t b = 0; b < 3; ++b) {
                const std::vector<uint16_t> none;
                const std::vector<uint16_t> &want = expected[h][b] ? *expected[h][b] : none;
                FUZZ_CHECK(card.memory[h][b] == want, "memory half " + std::to_string(h) + " bank " + std::to_string(b) +
                                                          " holds " + std::to_string(card.memory[h][b].size()) + " words, not the model's " +
                                                          std::to_string(want.size()));
            }
        FUZZ_CHECK(card.strayImages == 0, "an image went to bank 3");
    }

    // Register 3 after a load: sequence mode as asked, the half of the last
    // image, bank field 3; every other bit as it was.
    void CheckControl(bool sequenceMode, const std::vector<Memory> &memories) const {
        // The sequence bit follows the call; the half and bank bits change only when some image
        // was sent.
        uint32_t expected = sequenceMode ? control_ | SEQ_MODE : control_ & ~SEQ_MODE;
        if (!memories.empty()) {
            expected = memories.back().half == 1 ? expected | MEM_HALF : expected & ~MEM_HALF;
            expected |= MEM_BANK;
        }
        FUZZ_CHECK(Card().registers[3] == expected, "register 3 is " + std::to_string(Card().registers[3]) + ", expected " +
                                                        std::to_string(expected));
    }

    void CheckTableRegisters(size_t entries) const {
        const sim::Card &card = Card();
        // Registers 5 and 6 carry FILL's low and high 32 bits.
        FUZZ_CHECK(card.registers[5] == uint32_t(FILL) && card.registers[6] == uint32_t(FILL >> 32),
                   "registers 5 and 6 do not hold the first entry");
        // Exactly one table load, with register 2 set and the table's entry count as the model
        // built it.
        FUZZ_CHECK(card.segmentTableLoads == 1 && card.registers[2] != 0 && card.segmentTable.size() == entries,
                   "one segment table");
    }

    uint32_t SampleCount(uint32_t limit) {
        // Three of twelve draws are refusals (zero, one over the model's limit, the largest
        // count); the rest are accepted counts up to 4096.
        switch (in_.ConsumeIntegralInRange<int>(0, 11)) {
            case 0: return 0;
            case 1: return limit + 1;
            case 2: return 0xFFFFFFFF;
            default: return in_.ConsumeIntegralInRange<uint32_t>(1, MAX_ACCEPTED_SAMPLES);
        }
    }
    std::vector<uint16_t> Samples(uint32_t count) {
        std::vector<uint16_t> samples(count);
        // Once the provider runs dry, ConsumeIntegral returns 0, so short inputs give zero
        // samples.
        for (uint16_t &sample : samples) sample = in_.ConsumeIntegral<uint16_t>();
        return samples;
    }
    // Half the draws stay in -1..3 to hit channels 1 and 2 and their neighbours; the rest are any
    // int32.
    int32_t Channel() { return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-1, 3) : in_.ConsumeIntegral<int32_t>(); }
    // A single segment treats 0 loops as 0xFFFF; the wide draws reach large loop fields.
    uint32_t Loops() { return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 3) : in_.ConsumeIntegral<uint32_t>(); }
    // Levels: the low 16 bits count, on a Keldo card swapped.
    uint16_t LevelUsed(int32_t level) const { return model_.keldo ? Swap(uint16_t(level)) : uint16_t(level); }

    void SegCode() {
        // lastIndex is the index of the last entry: 2046 (2047 entries) is the largest accepted,
        // 2047 the first refused.
        const uint32_t pick = in_.ConsumeIntegralInRange<uint32_t>(0, 9);
        const uint32_t lastIndex = pick == 0 ? 2047 : pick == 1 ? 0xFFFFFFFF : pick == 2 ? 2046 : in_.ConsumeIntegralInRange<uint32_t>(0, 300);
        const bool valid = lastIndex <= 2046;
        // A refused call gets a single entry, so reading past it leaves the array.
        std::vector<uint64_t> entries(valid ? lastIndex + 1 : 1);
        for (uint64_t &entry : entries) entry = in_.ConsumeIntegral<uint64_t>();
        const int32_t status = Quorvane_WriteSegCode(1, entries.data(), lastIndex);
        if (!valid) {
            FUZZ_CHECK(status == STATUS_BAD_ARGUMENT, "Quorvane_WriteSegCode refusal gave " + std::to_string(status));
            CheckUntouched("Quorvane_WriteSegCode");
            return;
        }
        FUZZ_CHECK(status == STATUS_OK, "Quorvane_WriteSegCode gave " + std::to_string(status));
        // Register 2 counts two per entry: lastIndex 3 means four entries and 8.
        FUZZ_CHECK(Card().segmentTable == entries && Card().registers[2] == 2 * (lastIndex + 1),
                   "the card's table is not the host's");
    }

    void MemoryImage() {
        const uint32_t pick = in_.ConsumeIntegralInRange<uint32_t>(0, 9);
        // Counts run from 1 to 8388608; 8388609 and the largest count test the refusal.
        const uint32_t count = pick == 0 ? 0 : pick == 1 ? 8388609 : pick == 2 ? 0xFFFFFFFF : in_.ConsumeIntegralInRange<uint32_t>(1, 600);
        const bool valid = count >= 1 && count <= 8388608;
        const std::vector<uint16_t> words = Samples(valid ? count : 1);
        // Only half 1 sets the half bit and lands in memory half 1; every other value clears it
        // and lands in half 0.
        const int32_t half = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-1, 2) : in_.ConsumeIntegral<int32_t>();
        const uint32_t bank = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<uint32_t>(0, 70) : in_.ConsumeIntegral<uint32_t>();
        const int32_t status = Quorvane_Write_QDR(1, words.data(), count, half, bank);
        if (!valid) {
            FUZZ_CHECK(status == STATUS_BAD_ARGUMENT, "Quorvane_Write_QDR refusal gave " + std::to_string(status));
            CheckUntouched("Quorvane_Write_QDR");
            return;
        }
        FUZZ_CHECK(status == STATUS_OK, "Quorvane_Write_QDR gave " + std::to_string(status));
        // The half bit as asked, then the bank field with the bank's higher bits spilling into 28-31.
        const uint32_t withHalf = half == 1 ? control_ | MEM_HALF : control_ & ~MEM_HALF;
        // The shift is done in 64 bits and truncated: bank bits 0-1 fill the bank field, bits 2-5
        // land in bits 28-31, higher bits fall away; bank 5 sets bits 26 and 28, bank 64 sets
        // nothing.
        const uint32_t duringBlock = (withHalf & ~MEM_BANK) | uint32_t(uint64_t(bank) << 26);
        // The stored bank is the low two bits of bank, e.g. bank 5 selects 1 and bank 7 selects 3.
        const uint32_t selected = (duringBlock >> 26) & 3;
        const sim::Card &card = Card();
        FUZZ_CHECK(card.registers[2] == count, "register 2 does not announce the words");
        // After the image the bank field reads 3, while any spilled bits in 28-31 stay.
        FUZZ_CHECK(card.registers[3] == (duringBlock | MEM_BANK), "register 3 after the image");
        FUZZ_CHECK(card.lastImageClosing == std::vector<uint16_t>{0}, "the image's closing word");
        // A bank of 3 is only counted as stray, so no memory holds it.
        if (selected == 3) {
            FUZZ_CHECK(card.strayImages == 1, "an image for bank 3");
            return;
        }
        const int h = half == 1 ? 1 : 0;
        // The image must be the only load into its memory.
        FUZZ_CHECK(card.memory[size_t(h)][selected] == words && card.memoryLoads[size_t(h)][selected] == 1,
                   "the image is not in half " + std::to_string(h) + " bank " + std::to_string(selected));
    }

    void SingleSegment() {
        const uint32_t limit = model_.orvik ? 0x1000000 : 0x800000;
        const uint32_t count = SampleCount(limit);
        const bool valid = count >= 1 && count <= limit;
        std::vector<uint16_t> samples = Samples(valid ? count : 1);
        // A Keldo load swaps the host's array in place, so the model keeps its own copy of what
        // was passed.
        const std::vector<uint16_t> original = samples;
        // Start and end may be any int32; only their low 16 bits matter.
        const int32_t channel = Channel(), start = in_.ConsumeIntegral<int32_t>(), end = in_.ConsumeIntegral<int32_t>();
        const uint32_t loops = Loops();
        // Only mode 1 sets sequence mode.
        const int32_t mode = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-1, 2) : in_.ConsumeIntegral<int32_t>();
        const int32_t result = Quorvane_CreateSingleSegment(1, channel, count, loops, start, end, samples.data(), mode);
        if (!valid) {
            FUZZ_CHECK(result == STATUS_BAD_ARGUMENT, "Quorvane_CreateSingleSegment refusal gave " + std::to_string(result));
            FUZZ_CHECK(samples == original, "a refused load changed the host's samples");
            CheckUntouched("Quorvane_CreateSingleSegment");
            return;
        }
        FUZZ_CHECK(result == 0, "Quorvane_CreateSingleSegment gave " + std::to_string(result));
        std::vector<uint16_t> used = original;
        // On a Keldo card the host's array must come back swapped; on every other card unchanged.
        if (model_.keldo)
            for (uint16_t &sample : used) sample = Swap(sample);
        FUZZ_CHECK(samples == used, "the host's samples after the load");

        // Trailing samples short of a unit are not counted: 100 samples on a non-Orvik card make 6
        // units.
        const uint32_t units = count >> UnitShift();
        const uint64_t loopCount = loops == 0 ? 0xFFFF : loops;
        // The third entry points units + 2 past the two fill entries; with 6 units and 2 loops it
        // is 0x800000000 | 2 << 19 | 8, and the fourth is TRAILING + 6.
        const std::vector<uint64_t> table = {FILL, FILL, 0x0000000800000000 | loopCount << 19 | (uint64_t(units) + 2),
                                             TRAILING + units, 0};
        FUZZ_CHECK(Card().segmentTable == table, "the single-segment table");
        // e.g. 6 units leave 11 in register 4.
        FUZZ_CHECK(Card().registers[4] == units + 5, "register 4 after a single segment");
        CheckTableRegisters(table.size());
        const auto memories = MemoriesOf(model_.orvik, channel);
        // The images use the swapped samples and levels on a Keldo card; with no memories for the
        // channel no image is expected.
        CheckMemories(memories.empty() ? std::vector<std::vector<uint16_t>>() : Images(used, LevelUsed(start), LevelUsed(end), model_.orvik),
                      memories);
        CheckControl(mode == 1, memories);
    }

    void Segments() {
        const uint32_t pick = in_.ConsumeIntegralInRange<uint32_t>(0, 15);
        // 1000 is the largest accepted count and 1001 the first refused; most draws take 0 to 12,
        // and 0 must succeed with no segments.
        const uint32_t count = pick == 0 ? 1001 : pick == 1 ? 0xFFFFFFFF : pick == 2 ? 1000 : in_.ConsumeIntegralInRange<uint32_t>(0, 12);
        const bool countValid = count <= 1000;
        std::vector<std::vector<uint16_t>> samples;
        std::vector<TSegment> records(countValid ? count : 1);
        uint64_t total = 0;
        bool tooLong = false;
        for (TSegment &record : records) {
            // No record is huge at 1000 records, so that count is always checked as accepted.
            const bool huge = pick != 2 && in_.ConsumeIntegralInRange<int>(0, 31) == 0;
            // Splitting 4096 across the records keeps an accepted sequence at no more than 4096
            // samples; 1000 records get up to 4 each.
            const uint32_t budget = MAX_ACCEPTED_SAMPLES / std::max<uint32_t>(1, uint32_t(records.size()));
            // A huge length brings the total to exactly 8400002, one over the 8400001 limit: after
            // 100 samples it is 8399902.
            record.Length = huge ? 8400002u - uint32_t(std::min<uint64_t>(total, 8400001)) : in_.ConsumeIntegralInRange<uint32_t>(0, budget);
            // A length that the limit refuses comes with a one-sample array: it must stay unread.
            samples.push_back(Samples(huge ? 1 : record.Length));
            record.Samples = samples.back().data();
            record.Loops = Loops();
            // Only WaitTrigger 1 changes the model's table.
            record.WaitTrigger = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(0, 2) : in_.ConsumeIntegral<int32_t>();
            total += record.Length;
            tooLong = tooLong || huge;
        }
        const int32_t channel = Channel(), start = in_.ConsumeIntegral<int32_t>(), end = in_.ConsumeIntegral<int32_t>();
        const uint8_t repeatLast = in_.ConsumeIntegral<uint8_t>();
        // Unlike a single segment, a sequence load must leave the host's samples unchanged on
        // every model, refused or not.
        const auto before = samples;
        const int32_t result = Quorvane_CreateSegments(1, channel, count, start, end, records.data(), repeatLast);
        FUZZ_CHECK(samples == before, "a sequence load changed the host's samples");
        // Refused when the count is over 1000 or the lengths add to more than 8400001.
        if (!countValid || total > 8400001) {
            FUZZ_CHECK(result == STATUS_BAD_ARGUMENT, "Quorvane_CreateSegments refusal gave " + std::to_string(result));
            CheckUntouched("Quorvane_CreateSegments");
            return;
        }
        // Any huge record already pushed the total over the limit, so reaching here with one means
        // the model itself is inconsistent.
        FUZZ_CHECK(!tooLong, "the model let a refused length through");
        FUZZ_CHECK(result == 0, "Quorvane_CreateSegments gave " + std::to_string(result));

        std::vector<uint16_t> joined;
        // Samples join in record order; on a Keldo card only this joined copy is swapped, for the
        // images.
        for (uint32_t i = 0; i < count; ++i) joined.insert(joined.end(), samples[i].begin(), samples[i].end());
        if (model_.keldo)
            for (uint16_t &sample : joined) sample = Swap(sample);
        // The units come from the whole total, each segment's address from its own rounded-down
        // length, so the two can differ: lengths 20 and 20 give addresses 3 and 4 but 2 units.
        const uint32_t units = uint32_t(total) >> UnitShift();
        std::vector<uint64_t> table = {FILL, FILL};
        // Each entry's address is 2 past the fill entries plus the units of every segment up to
        // and including it.
        uint64_t address = 2;
        for (uint32_t i = 0; i < count; ++i) {
            const TSegment &segment = records[i];
            const TSegment *next = i + 1 < count ? &records[i + 1] : nullptr;
            address += segment.Length >> UnitShift();
            uint64_t entry;
            // If the next segment waits for a trigger, its loops go from bit 35 and bit 51 is set;
            // otherwise the last segment with repeatLast gets bits 35-50 all set, and every other
            // segment only bit 35.
            if (next != nullptr && next->WaitTrigger == 1)
                entry = uint64_t(next->Loops) << 35 | 0x0008000000000000 | uint64_t(segment.Loops) << 19 | address;
            else if (repeatLast != 0 && i + 1 == count)
                entry = uint64_t(segment.Loops) << 19 | 0x0007FFF800000000 | address;
            else
                entry = uint64_t(segment.Loops) << 19 | 0x0000000800000000 | address;
            // A segment that itself waits for a trigger has its 16-bit loop field at bit 19 forced
            // to 1.
            if (segment.WaitTrigger == 1) entry = (entry & ~(0xFFFFull << 19)) | 1ull << 19;
            table.push_back(entry);
        }
        // The table ends with TRAILING plus the units and a zero, count + 4 entries in all.
        table.push_back(TRAILING + units);
        table.push_back(0);
        FUZZ_CHECK(Card().segmentTable == table, "the sequence table of " + std::to_string(count) + " segments");
        // Register 4 holds count + 1 from bit 19 and units + 5 in the low 19 bits: 2 segments and
        // 2 units give 3 << 19 | 7.
        FUZZ_CHECK(Card().registers[4] == (uint32_t(count + 1) << 19 | ((units + 5) & 0x7FFFF)), "register 4 after a sequence");
        CheckTableRegisters(table.size());
        const auto memories = MemoriesOf(model_.orvik, channel);
        CheckMemories(memories.empty() ? std::vector<std::vector<uint16_t>>() : Images(joined, LevelUsed(start), LevelUsed(end), model_.orvik),
                      memories);
        // A sequence load always sets sequence mode.
        CheckControl(true, memories);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Run aborts through Violation on any failed check, so returning means the input passed.
    Load(input).Run();
    // Resetting the simulator afterwards keeps no card from this input in the driver between
    // inputs.
    sim::Reset();
    return 0;
}
