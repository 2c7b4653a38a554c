// Opening cards with model recognition, closing them, reading their device
// record, resetting their FPGA and powering them down.
#include <algorithm>
#include <cstring>

#include "calibration/model_flags.h"
#include "link/device_link.h"

namespace {

// Only the first 27 characters are searched, so a model word further along is not recognised.
constexpr size_t RECOGNITION_WINDOW = 27;  // model words count only within these characters
constexpr uint32_t AFTER_RESET_WAIT_MS = 100;

// Byte-wise substring search, with case; an empty word or one longer than the text never matches.
bool NameContains(const char *word, const char *text, size_t textLength) {
    const size_t wordLength = std::strlen(word);
    if (wordLength == 0 || wordLength > textLength) return false;
    for (size_t p = 0; p + wordLength <= textLength; ++p)
        if (std::memcmp(text + p, word, wordLength) == 0) return true;
    return false;
}

void RecogniseModel(const FT_Device_Info_Node &record) {
    // strnlen stops at the array's end, so a description lacking a terminator is still read only
    // within the record.
    const size_t length = strnlen(record.Description, sizeof record.Description);
    const size_t window = std::min(length, RECOGNITION_WINDOW);
    // Each recognition rewrites all three flags; "Orvik" also matches an OrvikX name, so both
    // Orvik flags are set for it.
    IsOrvik = NameContains("Orvik", record.Description, window) ? 1 : 0;
    IsOrvikX = NameContains("OrvikX", record.Description, window) ? 1 : 0;
    IsKeldo = NameContains("Keldo", record.Description, window) ? 1 : 0;
}

}  // namespace

extern "C" QUORVANE_API int32_t Quorvane_GetCardDetails(int32_t card, FT_Device_Info_Node *details) {
    if (details == nullptr) return STATUS_BAD_ARGUMENT;
    const int32_t status = ReadCardInfo(card);
    // The record is copied out only when the read succeeded.
    if (status == STATUS_OK) std::memcpy(details, &DeviceInfo, sizeof DeviceInfo);
    return status;
}

extern "C" QUORVANE_API int32_t Quorvane_Open(int32_t card) {
    const int32_t status = OpenCard(card);
    if (status != STATUS_OK) return status;
    FT_Device_Info_Node record;
    // Open even when the description cannot be read; the flags then stay.
    if (Quorvane_GetCardDetails(card, &record) == STATUS_OK) RecogniseModel(record);
    return STATUS_OK;
}

extern "C" QUORVANE_API int32_t Quorvane_Close(int32_t card) { return CloseCard(card); }

extern "C" QUORVANE_API int32_t Quorvane_Reset_FPGA(int32_t card) {
    const int32_t status = ResetCard(card);
    // The wait follows even a failed reset.
    SleepMilliseconds(AFTER_RESET_WAIT_MS);
    return status;
}

extern "C" QUORVANE_API int32_t Quorvane_PWR_DWN(int32_t card) {
    // The power-down's outcome is not checked; the export always returns 0.
    PowerDownCard(card);
    return 0;
}
