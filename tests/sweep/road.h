// The main road of a host, as the fault sweep drives it: count, open,
// initialise, external reference, clock rate, single load, sequence load,
// run with soft trigger, stop, power down, close. The same road is walked
// twice: by the library against the simulated driver (DriveRoad), and by a
// small model written from the exports' behaviour (PredictRoad) that says
// which driver calls the road must make, and what each export must return,
// when one given driver call fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "d2xx/sim.h"

enum class CardKind { Ordinary, Keldo, Orvik };

enum class Step {
    Count,
    Open,
    Initialize,
    ExtReference,
    ClockRate,
    SingleLoad,
    SequenceLoad,
    Run,
    Stop,
    PowerDown,
    Close,
};
constexpr size_t ROAD_STEPS = 11;
const char *StepName(Step step);

// Status that the sweep's failing driver call returns.
constexpr uint32_t FAULT_STATUS = FT_IO_ERROR;

// The road's devices: another product's device first, then the card, so
// that card 1 is driver device 1.
constexpr uint32_t OTHER_DEVICE_INDEX = 0;
constexpr uint32_t CARD_DEVICE_INDEX = 1;
constexpr uint32_t ROAD_DEVICES = 2;
std::string CardDescription(CardKind kind);
// Adds the two devices to the simulated driver; the card is sim card ROAD_CARD_ID.
void AttachRoadDevices(CardKind kind);
constexpr int ROAD_CARD_ID = 1;

// Arguments of the road's exports.
constexpr int32_t ROAD_CARD = 1;
constexpr double ROAD_RATE_HZ = 1234567800.0;
constexpr int32_t SINGLE_CHANNEL = 1;
constexpr uint32_t SINGLE_SAMPLES = 64;
constexpr uint32_t SINGLE_LOOPS = 2;
constexpr int32_t SEQUENCE_CHANNEL = 2;
constexpr int32_t START_LEVEL = 0x0123;
constexpr int32_t END_LEVEL = 0x0456;
struct RoadSegment {
    uint32_t length, loops;
    int32_t waitTrigger;
};
constexpr RoadSegment SEQUENCE_SEGMENTS[] = {{32, 3, 0}, {48, 1, 1}};
constexpr uint8_t SEQUENCE_REPEAT_LAST = 1;
uint16_t RoadSample(uint32_t segment, uint32_t i);  // segment 0..: sequence, ~0u: single load

// What the library did on one walk of the road.
struct RoadRun {
    std::array<double, ROAD_STEPS> results{};
    std::array<size_t, ROAD_STEPS> logEnd{};    // log entries up to the end of each step
    std::array<size_t, ROAD_STEPS> sleepEnd{};  // recorded sleeps up to the end of each step
    std::array<std::array<uint32_t, 8>, ROAD_STEPS> shadows{};
};
RoadRun DriveRoad();

// One driver call that the road must make, or a change that a
// memory-image transfer makes to the register-3 shadow without any call
// (its bank field goes into the shadow before, and whether or not, it is
// written).
struct ExpectedEvent {
    enum Kind { Call, BankFieldOnly } kind = Call;
    sim::Fn fn{};
    uint32_t index = 0;          // detail read, open
    uint8_t mask = 0, mode = 0;  // bit mode
    int reg = -1;                // register frame
    int blockCode = 0;           // data block: 10 segment table, 11 memory image
    int synthGroup = -1;         // frames of one synthesiser word share a number
    uint32_t synthWord = 0;      // the word that group shifts out
    bool bankField = false;      // the bank-field write of a memory-image transfer
    int imageHalf = -1, imageBank = -1;  // where a memory image is meant to go
    uint32_t bank = 0;                   // BankFieldOnly
    // The value a register frame must carry, given the register's shadow
    // just before it: a fixed word, the shadow with bits set or cleared,
    // the shadow changed in no bit outside a mask, the shadow with a new
    // bank field, register 4 with its end address kept from the shadow,
    // or the register-3 word saved at the frame marked savesShadow.
    enum Op { AnyValue, Word, SetBits, ClearBits, ChangeOnly, BankFieldOf, SeqEndIndex, SavedWord } op = AnyValue;
    uint32_t operand = 0;
    bool savesShadow = false;
    bool fails = false;
};

struct RoadExpectation {
    std::vector<ExpectedEvent> events;
    std::array<double, ROAD_STEPS> results{};
    std::array<size_t, ROAD_STEPS> eventsEnd{};
    std::vector<uint32_t> sleeps;
    std::array<size_t, ROAD_STEPS> sleepEnd{};
    std::array<uint32_t, 6> synthWords{};  // the library's saved synthesiser words at the end
    bool flagsRecognised = false;          // the open read the card's description
    bool libraryHoldsHandle = false;       // card 1 still open in the library at the end
    size_t driverHandles = 0;              // handles the driver still has open at the end
};
// failingSeq 0: no call fails.
RoadExpectation PredictRoad(CardKind kind, uint64_t failingSeq);
