// The library walking the road against the simulated driver.
#include <cstring>

#include "card/quorvane_lib.h"
#include "card/registers.h"
#include "tests/sweep/recording_sleep.h"
#include "tests/sweep/road.h"

// Names follow the order of the Step enumerators, so Step(i) indexes the name of its export. A
// value outside 0..ROAD_STEPS-1 would read past the table.
const char *StepName(Step step) {
    static const char *const names[ROAD_STEPS] = {
        "Quorvane_GetNumCards",         "Quorvane_Open",           "Quorvane_Initialize",
        "Quorvane_Ext10MHz",            "Quorvane_SetClkRate",     "Quorvane_CreateSingleSegment",
        "Quorvane_CreateSegments",      "Quorvane_Run",            "Quorvane_Stop",
        "Quorvane_PWR_DWN",             "Quorvane_Close"};
    return names[size_t(step)];
}

// Ordinary, and any value not listed, falls through to the plain card's description.
std::string CardDescription(CardKind kind) {
    switch (kind) {
        case CardKind::Keldo: return "Quorvane_Z_Keldo_SN0900_M8";
        case CardKind::Orvik: return "Quorvane_Z_OrvikB_SN0243_M16";
        case CardKind::Ordinary: break;
    }
    return "Quorvane_E_SN00224_M2";
}

void AttachRoadDevices(CardKind kind) {
    sim::AddDevice(sim::Described("Zephyr_A_SN0007"));
    sim::AddDevice(sim::Described(CardDescription(kind)));
}

uint16_t RoadSample(uint32_t segment, uint32_t i) {
    // Every nibble of every sample differs from its neighbours', and bits
    // 12-15 are set so that dropping them shows.
    return uint16_t(0xF000 | ((segment * 0x3A5 + i * 0x1B7 + 0x0C3) & 0x0FFF));
}

namespace {

// Calls the export for one step with the road's fixed arguments and widens its result to double,
// so integer statuses and the achieved clock rate share RoadRun::results.
double Perform(Step step, std::vector<uint16_t> &single, std::vector<TSegment> &segments) {
    switch (step) {
        case Step::Count: return Quorvane_GetNumCards();
        case Step::Open: return Quorvane_Open(ROAD_CARD);
        case Step::Initialize: return Quorvane_Initialize(ROAD_CARD);
        case Step::ExtReference: return Quorvane_Ext10MHz(ROAD_CARD, 1);
        case Step::ClockRate: return Quorvane_SetClkRate(ROAD_CARD, ROAD_RATE_HZ);
        case Step::SingleLoad:
            return Quorvane_CreateSingleSegment(ROAD_CARD, SINGLE_CHANNEL, SINGLE_SAMPLES, SINGLE_LOOPS,
                                                START_LEVEL, END_LEVEL, single.data(), 1);
        case Step::SequenceLoad:
            return Quorvane_CreateSegments(ROAD_CARD, SEQUENCE_CHANNEL, uint32_t(segments.size()),
                                           START_LEVEL, END_LEVEL, segments.data(), SEQUENCE_REPEAT_LAST);
        case Step::Run: return Quorvane_Run(ROAD_CARD, 1);
        case Step::Stop: return Quorvane_Stop(ROAD_CARD);
        case Step::PowerDown: return Quorvane_PWR_DWN(ROAD_CARD);
        case Step::Close: return Quorvane_Close(ROAD_CARD);
    }
    // Reached only for a Step outside the enumeration.
    return -1;
}

}  // namespace

// Builds the sample buffers and then walks every step once, in order. After each step it records
// how long the driver log and the sleep record have grown and snapshots the library's register
// shadow. Neither record is cleared here, so the end counts are absolute and include anything
// logged before the walk.
RoadRun DriveRoad() {
    std::vector<uint16_t> single(SINGLE_SAMPLES);
    for (uint32_t i = 0; i < SINGLE_SAMPLES; ++i) single[i] = RoadSample(~0u, i);
    std::vector<std::vector<uint16_t>> segmentSamples;
    std::vector<TSegment> segments;
    for (uint32_t s = 0; s < std::size(SEQUENCE_SEGMENTS); ++s) {
        segmentSamples.emplace_back(SEQUENCE_SEGMENTS[s].length);
        for (uint32_t i = 0; i < SEQUENCE_SEGMENTS[s].length; ++i) segmentSamples[s][i] = RoadSample(s, i);
    }
    // Each TSegment borrows its samples from segmentSamples, which stays alive until DriveRoad
    // returns and so outlives the SequenceLoad call.
    for (uint32_t s = 0; s < std::size(SEQUENCE_SEGMENTS); ++s) {
        TSegment segment{};
        segment.Samples = segmentSamples[s].data();
        segment.Length = SEQUENCE_SEGMENTS[s].length;
        segment.Loops = SEQUENCE_SEGMENTS[s].loops;
        segment.WaitTrigger = SEQUENCE_SEGMENTS[s].waitTrigger;
        segments.push_back(segment);
    }
    RoadRun run;
    for (size_t i = 0; i < ROAD_STEPS; ++i) {
        run.results[i] = Perform(Step(i), single, segments);
        run.logEnd[i] = sim::Log().size();
        run.sleepEnd[i] = RecordedSleeps().size();
        // The copy takes sizeof RegisterShadow bytes, which must not exceed the eight words of
        // shadows[i].
        std::memcpy(run.shadows[i].data(), RegisterShadow, sizeof RegisterShadow);
    }
    return run;
}
