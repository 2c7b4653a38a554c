// Register-write frames, data blocks, the 32-bit read-back and the
// driver's queue status of an open card.
#include "d2xx/ftd2xx.h"
#include "link/device_link.h"
#include "link/handle_lookup.h"

namespace {

constexpr uint8_t MAX_REGISTER = 9;  // the highest register that has a frame

void PutLittleEndian(uint8_t *bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

}  // namespace

int32_t WriteRegisterCommand(int32_t card, uint8_t reg, uint32_t value) {
    FT_HANDLE handle = LookupHandle(card);
    if (handle == nullptr) return STATUS_NOT_OPEN;
    // Register 10 has no frame of its own: its 8-byte form would read as
    // the header of a segment-table block, so it is refused like 11 and up.
    if (reg > MAX_REGISTER) return STATUS_BAD_REGISTER;
    uint8_t frame[8];
    uint32_t length = 4;
    if (reg == 0) {
        PutLittleEndian(frame, value);
    } else {
        PutLittleEndian(frame, uint32_t(reg) << 24);
        PutLittleEndian(frame + 4, value);
        length = 8;
    }
    uint32_t written = 0;
    return int32_t(FT_Write(handle, frame, length, &written));
}

int32_t WriteBlock(int32_t card, const void *data, uint32_t length) {
    FT_HANDLE handle = LookupHandle(card);
    if (handle == nullptr) return STATUS_NOT_OPEN;
    uint32_t written = 0;
    return int32_t(FT_Write(handle, const_cast<void *>(data), length, &written));
}

int32_t ReadWord(int32_t card, uint32_t *destination) {
    FT_HANDLE handle = LookupHandle(card);
    if (handle == nullptr) return STATUS_NOT_OPEN;
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint32_t received = 0;  // not examined: missing bytes stay zero
    const FT_STATUS status = FT_Read(handle, bytes, sizeof bytes, &received);
    // The first byte received is the most significant.
    *destination = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                   uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
    return int32_t(status);
}

int32_t GetQueueStatus(int32_t card, uint32_t *rxBytes, uint32_t *txBytes, uint32_t *eventStatus) {
    FT_HANDLE handle = LookupHandle(card);
    if (handle == nullptr) return STATUS_NOT_OPEN;
    return int32_t(FT_GetStatus(handle, rxBytes, txBytes, eventStatus));
}
