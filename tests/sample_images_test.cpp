// Nibble-plane images as the card holds them after a load: the fills, the
// packing of samples into data words on every memory layout, the dropped
// remainders, which memories receive images, and the Keldo swap.
#include <cstring>
#include <vector>

#include "calibration/model_flags.h"
#include "card/sample_images.h"
#include "tests/card_memories.h"
#include "tests/fixture.h"

namespace {

// A card under test: description is passed to AddCard, layout tells the reading helpers how its
// images are arranged, and channel is passed to the load.
struct Model {
    const char *description;
    Layout layout;
    int32_t channel;
};

const Model OTHER_CH1 = {"Quorvane_E_SN00224_M2", Layout::Channel1, 1};
const Model OTHER_CH2 = {"Quorvane_E_SN00224_M2", Layout::Channel2, 2};
const Model KELDO_CH1 = {"Quorvane_Z_Keldo_SN0900_M8", Layout::Channel1, 1};
const Model ORVIK = {"Quorvane_Z_OrvikB_SN0243_M16", Layout::Orvik, 7};
// Channel 0 works here only because Orvik cards ignore the channel, as OrvikCardsIgnoreTheChannel
// checks.
const Model ORVIKX = {"Quorvane_Z_OrvikX1_SN368_M16", Layout::Orvik, 0};

class SampleImages : public SimTest {
protected:
    // Resets the simulator so each case starts with one fresh card, opens it as card 1 and clears
    // the log, so Writes() holds only the load.
    int Open(const Model &model) {
        sim::Reset();
        const int id = AddCard(model.description);
        Quorvane_GetNumCards();
        EXPECT_EQ(Quorvane_Open(1), STATUS_OK);
        sim::ClearLog();
        return id;
    }
};

TEST_F(SampleImages, KeldoSwapValues) {
    // Adjacent bit pairs in bits 0 to 9 trade places, bit 10 stays and bits 11 and up are dropped:
    // 0x0ABC keeps its low 11 bits 0x2BC, whose pairs 10,10,11,11,00 become 01,01,11,11,00 =
    // 0x17C.
    const uint16_t cases[][2] = {{0x0001, 0x0002}, {0x0400, 0x0400}, {0x0800, 0},     {0x0FFF, 0x07FF},
                                 {0x0ABC, 0x017C}, {0xF000, 0},      {0x0155, 0x02AA}, {0x0200, 0x0100}};
    for (const auto &c : cases) EXPECT_EQ(SwapKeldoBits(c[0]), c[1]) << std::hex << c[0];
    // All 65536 inputs are checked against the reference KeldoSwapped, and swapping twice must
    // give back the low 11 bits; ASSERT stops at the first mismatch.
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        ASSERT_EQ(SwapKeldoBits(uint16_t(value)), KeldoSwapped(uint16_t(value))) << value;
        ASSERT_EQ(SwapKeldoBits(SwapKeldoBits(uint16_t(value))), value & 0x7FF) << value;
    }
}

TEST_F(SampleImages, WorkedDataWordsAndFills) {
    const int id = Open(OTHER_CH1);
    uint16_t samples[] = {0x0ABC, 0x0123, 0x0456, 0x0789};
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 4, 1, 0xF123, 0x0456, samples, 0), 0);
    const auto images = HeldImages(Card(id), Layout::Channel1);
    // Plane k of a data word holds nibble k of four samples, sample 0 lowest: plane 0 takes C, 3,
    // 6 and 9 from the four samples, giving 0x963C.
    const uint16_t data[] = {0x963C, 0x852B, 0x741A};
    // A fill repeats one nibble of a level in all four positions: start level 0xF123 gives 0x3333,
    // 0x2222 and 0x1111 for planes 0 to 2, and its top nibble is not used.
    const uint16_t leading[] = {0x3333, 0x2222, 0x1111};
    const uint16_t trailing[] = {0x6666, 0x5555, 0x4444};
    for (int k = 0; k < 3; ++k) {
        // 257 = (4 + 1024) / 4 words: word 14 is the data word, 15 to 29 trailing fill and the
        // rest zero.
        ASSERT_EQ(images[k].size(), 257u);
        for (int w = 0; w < 14; ++w) EXPECT_EQ(images[k][w], leading[k]) << k << " " << w;
        EXPECT_EQ(images[k][14], data[k]) << k;
        for (int w = 15; w < 30; ++w) EXPECT_EQ(images[k][w], trailing[k]) << k << " " << w;
        for (int w = 30; w < 257; ++w) ASSERT_EQ(images[k][w], 0) << k << " " << w;
    }
}

struct LayoutCase {
    const Model *model;
    uint32_t samples;
    size_t dataWords;  // S
    size_t length;     // L
    // Segment table entry 3, the entry after the single segment.
    uint64_t trailingEntry;
};

// Every image: 14 leading fill words, S data words carrying the samples,
// 15 trailing fill words, zeros up to L; nothing in the other memories.
void ExpectImages(const sim::Card &card, const Model &model, const std::vector<uint16_t> &expected,
                  size_t dataWords, size_t length, uint16_t startLevel, uint16_t endLevel) {
    const auto images = HeldImages(card, model.layout);
    for (size_t i = 0; i < images.size(); ++i) {
        const auto &image = images[i];
        // Images come in groups of three, one per nibble plane, so image i carries nibble i % 3 of
        // each level.
        const unsigned plane = unsigned(i % 3);
        const uint16_t lead = uint16_t(((startLevel >> (4 * plane)) & 0xF) * 0x1111);
        const uint16_t trail = uint16_t(((endLevel >> (4 * plane)) & 0xF) * 0x1111);
        ASSERT_EQ(image.size(), length) << "image " << i;
        for (size_t w = 0; w < 14; ++w) ASSERT_EQ(image[w], lead) << "image " << i << " word " << w;
        for (size_t w = 14 + dataWords; w < 29 + dataWords; ++w)
            ASSERT_EQ(image[w], trail) << "image " << i << " word " << w;
        for (size_t w = 29 + dataWords; w < length; ++w) ASSERT_EQ(image[w], 0) << "image " << i << " word " << w;
    }
    const size_t perWord = model.layout == Layout::Orvik ? 8 : 4;
    // S data words must hold the sample count rounded down to whole words: 103 samples at four per
    // word give 25 words holding 100 samples, and the last 3 are in no image.
    ASSERT_EQ(dataWords * perWord, expected.size() - expected.size() % perWord);
    const std::vector<uint16_t> kept(expected.begin(), expected.begin() + long(dataWords * perWord));
    EXPECT_EQ(HeldSamples(card, model.layout, dataWords), kept);
    int loads = 0;
    // Loads summed over every memory must equal the image count, so no image went out twice and no
    // other memory was written.
    for (const auto &half : card.memoryLoads)
        for (int count : half) loads += count;
    EXPECT_EQ(loads, int(images.size())) << "each image once, no other memory written";
    EXPECT_EQ(card.strayImages, 0);
    EXPECT_EQ(card.malformedWrites, 0);
}

TEST_F(SampleImages, SizesAndRemaindersOnEveryLayout) {
    // L = (n + 1024) / samples per word, e.g. (100 + 1024) / 4 = 281; the trailing entry's low
    // field is 5 + S / 4 rounded down, so 25 data words give 5 + 6 = 0xB and 1537 Orvik words give
    // 5 + 384 = 0x185.
    const LayoutCase cases[] = {
        {&OTHER_CH1, 16, 4, 260, 0x0000000800080006},
        {&OTHER_CH2, 100, 25, 281, 0x000000080008000B},
        {&OTHER_CH1, 103, 25, 281, 0x000000080008000B},
        {&ORVIK, 100, 12, 140, 0x0000000800080008},
        {&ORVIKX, 127, 15, 143, 0x0000000800080008},
        {&OTHER_CH2, 4096 * 2 + 13, 2051, 2307, 0x0000000800080205},
        {&ORVIK, 4096 * 3 + 9, 1537, 1665, 0x0000000800080185},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.model->description) + " n=" + std::to_string(c.samples));
        const int id = Open(*c.model);
        auto samples = TestSamples(c.samples, c.samples);
        const auto expected = Low12(samples);
        ASSERT_EQ(Quorvane_CreateSingleSegment(1, c.model->channel, c.samples, 1, 0x0ABC, 0x0DEF,
                                               samples.data(), 0),
                  0);
        ExpectImages(Card(id), *c.model, expected, c.dataWords, c.length, 0x0ABC, 0x0DEF);
        EXPECT_EQ(Card(id).segmentTable.at(3), c.trailingEntry);
    }
}

TEST_F(SampleImages, EveryRemainderOfAWord) {
    for (const Model *model : {&OTHER_CH1, &ORVIK}) {
        const uint32_t perWord = model->layout == Layout::Orvik ? 8 : 4;
        // n runs up to five words' worth, so it includes loads too short for a single data word:
        // there S = 0 and the images hold only fills.
        for (uint32_t n = 1; n <= 4 * perWord + perWord; ++n) {
            SCOPED_TRACE(std::string(model->description) + " n=" + std::to_string(n));
            const int id = Open(*model);
            auto samples = TestSamples(n, 7 * n);
            ASSERT_EQ(Quorvane_CreateSingleSegment(1, model->channel, n, 1, 0, 0, samples.data(), 0), 0);
            ExpectImages(Card(id), *model, Low12(samples), n / perWord, (n + 1024) / perWord, 0, 0);
        }
    }
}

// Lengths around the packing's blocks of eight words, on every layout, with
// and without the Keldo swap (an Orvik card can be a Keldo card too), from
// a host array that starts at an odd address and, in the sequence, through
// a word that straddles two segments. The card holds every whole word's
// samples; a single load gives the host its samples swapped, a sequence
// load leaves them as they were.
TEST_F(SampleImages, EveryLayoutAndSwapAroundWholeBlocks) {
    const Model ORVIK_KELDO = {"Quorvane_Z_OrvikKeldo_SN7_M1", Layout::Orvik, 1};
    for (const Model *model : {&OTHER_CH1, &ORVIK, &KELDO_CH1, &ORVIK_KELDO}) {
        const bool keldo = std::strstr(model->description, "Keldo") != nullptr;
        const size_t perWord = model->layout == Layout::Orvik ? 8 : 4;
        for (size_t words : {7, 8, 9, 17, 40}) {
            // The largest remainder: at four per word and 7 words, n = 31, of which the card holds
            // 28 samples and drops 3.
            const size_t n = words * perWord + perWord - 1;
            SCOPED_TRACE(std::string(model->description) + " n=" + std::to_string(n));
            const auto original = TestSamples(n, uint32_t(n));
            const auto expected = keldo ? KeldoSwapped(original) : Low12(original);
            const std::vector<uint16_t> held(expected.begin(), expected.begin() + long(words * perWord));

            int id = Open(*model);
            // The array starts one element into host, and host[0] holds 0xBEEF, so any write
            // before the array shows.
            std::vector<uint16_t> host(n + 1, 0xBEEF);
            std::copy(original.begin(), original.end(), host.begin() + 1);
            ASSERT_EQ(Quorvane_CreateSingleSegment(1, model->channel, uint32_t(n), 1, 0, 0, host.data() + 1, 0), 0);
            EXPECT_EQ(HeldSamples(Card(id), model->layout, words), held);
            // After a single load on a Keldo card the host array holds the swapped values, all n
            // of them; on other cards it keeps its values.
            EXPECT_EQ(std::vector<uint16_t>(host.begin() + 1, host.end()), keldo ? expected : original);
            EXPECT_EQ(host[0], 0xBEEF);

            id = Open(*model);
            // The first segment's 3 samples are fewer than a word, so the first packed word spans
            // both segments; the held samples must still match the single load's.
            const TSegment segments[] = {{original.data(), 3, 1, 0, 0},
                                         {original.data() + 3, uint32_t(n - 3), 1, 0, 0}};
            ASSERT_EQ(Quorvane_CreateSegments(1, model->channel, 2, 0, 0, segments, 0), 0);
            EXPECT_EQ(HeldSamples(Card(id), model->layout, words), held);
            EXPECT_EQ(Card(id).malformedWrites, 0);
        }
    }
}

TEST_F(SampleImages, ChannelsWithoutMemoriesSendNoImage) {
    for (int32_t channel : {0, 3, -1, 256}) {
        const int id = Open(OTHER_CH1);
        uint16_t samples[32] = {};
        ASSERT_EQ(Quorvane_CreateSingleSegment(1, channel, 32, 1, 0, 0, samples, 0), 0);
        // A channel without memories still gets the register writes and the five-entry table, with
        // r4 = 5 + 32 / 16 = 7 and r2 = 2 x 5 = 10, but no image.
        EXPECT_EQ(DescribeWrites(Writes()),
                  (std::vector<std::string>{"r3=0x00000000", "r4=0x00000007", "r5=0x00080002",
                                            "r6=0x00000008", "r2=0x0000000A", "table[5]"}))
            << channel;
        EXPECT_EQ(Card(id).segmentTableLoads, 1);
    }
}

TEST_F(SampleImages, OrvikCardsIgnoreTheChannel) {
    for (int32_t channel : {1, 2, 3, -5}) {
        const int id = Open(ORVIK);
        auto samples = TestSamples(64, 3);
        ASSERT_EQ(Quorvane_CreateSingleSegment(1, channel, 64, 1, 0, 0, samples.data(), 0), 0);
        ExpectImages(Card(id), ORVIK, Low12(samples), 8, 136, 0, 0);
    }
}

TEST_F(SampleImages, ModelFlagsOfTheCardOpenedLastDecide) {
    // Card 1 is an ordinary card, but an Orvik card was opened last.
    sim::Reset();
    const int ordinary = AddCard(OTHER_CH1.description);
    AddCard(ORVIK.description);
    Quorvane_GetNumCards();
    ASSERT_EQ(Quorvane_Open(1), STATUS_OK);
    ASSERT_EQ(Quorvane_Open(2), STATUS_OK);
    // IsOrvik follows the card opened last, which is card 2 here.
    ASSERT_EQ(IsOrvik, 1);
    auto samples = TestSamples(64, 5);
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 64, 1, 0, 0, samples.data(), 0), 0);
    // Card 1 therefore gets Orvik-packed images: 64 samples make 8 words, and each image is (64 +
    // 1024) / 8 = 136 words.
    ExpectImages(Card(ordinary), ORVIK, Low12(samples), 8, 136, 0, 0);
}

TEST_F(SampleImages, KeldoCardsReceiveSwappedSamplesAndLevels) {
    const int id = Open(KELDO_CH1);
    auto samples = TestSamples(4099, 11);
    const auto original = samples;
    // 4099 samples give 1024 data words with 3 dropped, and each image is (4099 + 1024) / 4 = 1280
    // words.
    ASSERT_EQ(Quorvane_CreateSingleSegment(1, 1, 4099, 1, 0x0001, 0x0002, samples.data(), 0), 0);
    // The levels are swapped too: start 0x0001 becomes 0x0002 and end 0x0002 becomes 0x0001, which
    // is why ExpectImages gets them in that order.
    ExpectImages(Card(id), KELDO_CH1, KeldoSwapped(original), 1024, 1280, 0x0002, 0x0001);
    EXPECT_EQ(HeldImages(Card(id), Layout::Channel1)[0][0], 0x2222);
    EXPECT_EQ(HeldImages(Card(id), Layout::Channel1)[0][14 + 1024], 0x1111);
}

}  // namespace
