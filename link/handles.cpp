// Handles of the open cards, and the two bit-mode sequences of the card's
// USB interface: FPGA reset and power-down.
#include "d2xx/ftd2xx.h"
#include "link/device_link.h"
#include "link/handle_lookup.h"

FT_HANDLE CardHandles[MAX_CARDS + 1];  // slot 0 unused; null: not open

namespace {

constexpr uint8_t CBUS_ALL_LOW = 0xF0;        // four CBUS outputs, all low
constexpr uint8_t CBUS3_HIGH = 0xF8;          // CBUS3 high, CBUS2..0 low
constexpr uint8_t CBUS3_CBUS2_HIGH = 0xFC;    // CBUS2 pulsed high as well
constexpr uint8_t FIFO_MASK = 0xFF;
constexpr uint32_t RESET_PULSE_WAIT_MS = 50;

// Steps shared by open and close: enumerate and accept the card number.
int32_t ResolveCard(int32_t card) {
    int32_t count = 0;
    const int32_t status = EnumerateCards(count);
    if (status != STATUS_OK) return status;
    if (count == 0) return STATUS_NO_CARDS;
    if (card > count || card < 1 || card > MAX_CARDS) return STATUS_BAD_CARD;
    return STATUS_OK;
}

}  // namespace

FT_HANDLE LookupHandle(int32_t card) {
    if (card < 1 || card > MAX_CARDS) return nullptr;
    return CardHandles[card];
}

int32_t OpenCard(int32_t card) {
    const int32_t status = ResolveCard(card);
    if (status != STATUS_OK) return status;
    FT_HANDLE handle = nullptr;
    const FT_STATUS opened = FT_Open(CardIndex[card], &handle);
    if (opened == FT_OK) CardHandles[card] = handle;  // an earlier handle is not closed
    return int32_t(opened);
}

int32_t CloseCard(int32_t card) {
    const int32_t status = ResolveCard(card);
    if (status != STATUS_OK) return status;
    FT_HANDLE handle = CardHandles[card];
    if (handle == nullptr) return STATUS_NOT_OPEN;
    CardHandles[card] = nullptr;
    return int32_t(FT_Close(handle));
}

int32_t ResetCard(int32_t card) {
    FT_HANDLE handle = LookupHandle(card);
    if (handle == nullptr) return STATUS_NOT_OPEN;
    FT_SetBitMode(handle, CBUS3_HIGH, FT_BITMODE_CBUS_BITBANG);
    FT_SetBitMode(handle, CBUS3_CBUS2_HIGH, FT_BITMODE_CBUS_BITBANG);
    FT_SetBitMode(handle, CBUS3_HIGH, FT_BITMODE_CBUS_BITBANG);
    SleepMilliseconds(RESET_PULSE_WAIT_MS);
    return int32_t(FT_SetBitMode(handle, FIFO_MASK, FT_BITMODE_SYNC_FIFO));
}

int32_t PowerDownCard(int32_t card) {
    FT_HANDLE handle = LookupHandle(card);
    if (handle == nullptr) return STATUS_OK;
    FT_SetBitMode(handle, CBUS_ALL_LOW, FT_BITMODE_CBUS_BITBANG);
    FT_SetBitMode(handle, FIFO_MASK, FT_BITMODE_SYNC_FIFO);
    return STATUS_OK;
}
