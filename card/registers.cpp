// Register writes with their shadow copies, the 32-bit read-back and the
// driver's queue status.
#include "card/registers.h"
#include "link/device_link.h"

// One shadow set serves every card, so a write to one card changes the base word that the next
// read-modify-write on any other card starts from.
uint32_t RegisterShadow[SHADOWED_REGISTERS];

extern "C" QUORVANE_API int32_t Quorvane_Write_Reg(int32_t card, uint8_t reg, uint32_t value) {
    const int32_t status = WriteRegisterCommand(card, reg, value);
    // Only registers 0..7 keep a copy; higher register numbers pass straight through. A failed
    // write leaves the old shadow, so the next change starts again from the last word the card
    // accepted.
    if (status == STATUS_OK && reg < SHADOWED_REGISTERS) RegisterShadow[reg] = value;
    return status;
}

extern "C" QUORVANE_API int32_t Quorvane_Read_Reg(int32_t card, uint32_t *value) {
    if (value == nullptr) return STATUS_BAD_ARGUMENT;
    return ReadWord(card, value);
}

extern "C" QUORVANE_API int32_t Quorvane_GetStatus(int32_t card, uint32_t *rxBytes,
                                                    uint32_t *txBytes, uint32_t *eventStatus) {
    if (rxBytes == nullptr || txBytes == nullptr || eventStatus == nullptr) return STATUS_BAD_ARGUMENT;
    return GetQueueStatus(card, rxBytes, txBytes, eventStatus);
}

void ChangeControlBits(int32_t card, uint32_t mask, bool set) {
    // Example: shadow 0x80010, mask 0x10, set false gives 0x80000. The write's status is dropped
    // here.
    const uint32_t word = set ? RegisterShadow[REG_CONTROL] | mask : RegisterShadow[REG_CONTROL] & ~mask;
    Quorvane_Write_Reg(card, REG_CONTROL, word);
}

void SetControlBits(int32_t card, uint32_t mask) { ChangeControlBits(card, mask, true); }
void ClearControlBits(int32_t card, uint32_t mask) { ChangeControlBits(card, mask, false); }
