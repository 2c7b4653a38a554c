// Control side of the simulated USB driver and the simulated cards behind
// it. Tests and the demo set up the device list, inject faults, queue the
// bytes a card sends, read the log of every driver call, and read what each
// simulated card holds after decoding what it received.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "d2xx/ftd2xx.h"

namespace sim {

enum class Fn { CreateDeviceInfoList, GetDeviceInfoDetail, Open, Close, SetBitMode, Write, Read, GetStatus };
const char *FnName(Fn fn);

// One USB device as the driver lists it.
struct Device {
    std::array<uint8_t, 64> description{};  // raw bytes, NUL or not
    std::array<uint8_t, 16> serial{};
    uint32_t flags = 0, type = 0, id = 0, locId = 0;
    uint64_t detailHandle = 0;  // handle value that the detail read reports
    int cardId = -1;            // set by AddDevice: identifies its simulated card
};

// A device described by text (cut at 64 bytes, NUL-padded).
Device Described(const std::string &description, const std::string &serial = "");

// What a simulated card holds, decoded from everything it received.
struct SegmentTableLoad {
    std::vector<uint64_t> entries;
};
struct Card {
    // USB interface pins and bit mode
    uint8_t bitMode = FT_BITMODE_SYNC_FIFO;
    uint8_t cbusLevels = 0x0F;  // low nibble: CBUS3..0 as the pins stand; inputs read high
    int fpgaResets = 0;         // completed reset pulses (CBUS2 high then low with CBUS3 high, back to FIFO)
    bool poweredDown = false;   // all CBUS pins driven low
    int resetPulse = 0;         // 1: CBUS2 raised, 2: and lowered again, with CBUS3 high
    // Registers 0..15 as last written by a frame; registerWrites counts frames per register.
    std::array<uint32_t, 16> registers{};
    std::array<uint32_t, 16> registerWrites{};
    std::vector<uint32_t> controlWords;  // every value written to register 3, in order
    // Clock synthesiser: six registers latched from the serial lines of register 3.
    std::array<uint32_t, 6> synth{};
    std::array<bool, 6> synthLatched{};
    std::vector<uint32_t> synthWords;  // every word latched, in order
    uint32_t synthShift = 0;
    int synthBits = 0;
    // Memories: [half][bank] for banks 0..2; a block sent while bank 3 is selected is counted as stray.
    std::array<std::array<std::vector<uint16_t>, 3>, 2> memory{};
    std::array<std::array<int, 3>, 2> memoryLoads{};
    int strayImages = 0;
    std::vector<uint16_t> lastImageClosing;  // closing word(s) after the announced length
    std::vector<uint64_t> segmentTable;
    int segmentTableLoads = 0;
    int malformedWrites = 0;  // writes the card could not decode
    std::vector<uint8_t> rx;  // bytes the card has sent that wait in the receive queue
};

// Rate the card's synthesiser produces from its latched registers, in Hz:
// 10 MHz x (INT + FRAC/MOD) / 2^k; MOD 0 counts as no fractional part.
double SynthRate(const Card &card);
// Window-adjust bits 12..15 of register 3: high nibble pair, low nibble pair.
uint8_t WindowAdjustBits(const Card &card);

struct Call {
    uint64_t seq = 0;       // 1-based, across all functions
    uint64_t timeNs = 0;    // monotonic clock
    Fn fn{};
    int cardId = -1;        // device behind the handle or index, -1 when none
    uint64_t handle = 0;
    uint32_t index = 0;     // device index of a detail read or open
    uint8_t mask = 0, mode = 0;
    uint32_t length = 0;    // bytes asked to write or read
    uintptr_t buffer = 0;   // address of the caller's buffer of a write or read
    std::vector<uint8_t> bytes;  // bytes written (empty when logging of bytes is off)
    FT_STATUS status = FT_OK;
};

// Start afresh: no devices, no handles, no faults, empty log, bytes logged.
void Reset();
// Devices in the driver's list order. AddDevice appends and returns the card id.
int AddDevice(Device device);
std::vector<Device> &Devices();
void RemoveDevice(int cardId);

Card &CardState(int cardId);
void QueueReceive(int cardId, const std::vector<uint8_t> &bytes);
void SetEventStatus(uint32_t value);

// Faults: the next `count` calls of fn fail with status (nothing done).
void FailNext(Fn fn, int count, FT_STATUS status);
// The call with this 1-based sequence number fails with status.
void FailCall(uint64_t seq, FT_STATUS status);
// The next FT_Read delivers at most this many bytes.
void LimitNextRead(uint32_t bytes);
// Called before every driver call (after it is logged as started); may change the device list.
void SetHook(std::function<void(Fn)> hook);

const std::vector<Call> &Log();
void ClearLog();
uint64_t CallCount();  // calls since Reset, logged or not
// Off: writes are neither logged nor decoded (a no-op sink for benchmarks).
void SetWriteSink(bool decodeAndLog);
// Off: calls are not logged at all (the card still decodes).
void SetLogging(bool on);

// Handles currently open.
size_t OpenHandleCount();

}  // namespace sim
