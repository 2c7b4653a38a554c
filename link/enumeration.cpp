// Card-name filter, enumeration of matching devices and the device record.
#include <algorithm>
#include <cstring>

#include "d2xx/ftd2xx.h"
#include "link/device_link.h"

FT_Device_List_Info_Node DeviceInfo;
int32_t CardIndex[MAX_CARDS + 1];  // slot 0 unused

namespace {

std::string CardNameFilter;

uint8_t UpperAscii(uint8_t c) { return (c >= 0x61 && c <= 0x7A) ? uint8_t(c - 0x20) : c; }

// Description up to its first NUL, then up to its first underscore.
size_t PrefixLength(const char *description) {
    size_t length = 0;
    while (length < sizeof DeviceInfo.Description && description[length] != '\0' &&
           description[length] != '_')
        ++length;
    return length;
}

bool MatchesFilter(const char *description) {
    const size_t length = PrefixLength(description);
    if (length != CardNameFilter.size()) return false;
    for (size_t i = 0; i < length; ++i)
        if (UpperAscii(uint8_t(description[i])) != UpperAscii(uint8_t(CardNameFilter[i])))
            return false;
    return true;
}

FT_STATUS ReadDetails(uint32_t index) {
    std::memset(&DeviceInfo, 0, sizeof DeviceInfo);
    FT_HANDLE handle = nullptr;  // full width; only its low 32 bits are kept
    const FT_STATUS status =
        FT_GetDeviceInfoDetail(index, &DeviceInfo.Flags, &DeviceInfo.Type, &DeviceInfo.ID,
                               &DeviceInfo.LocId, DeviceInfo.SerialNumber,
                               DeviceInfo.Description, &handle);
    DeviceInfo.ftHandle = uint32_t(reinterpret_cast<uintptr_t>(handle));
    return status;
}

}  // namespace

void SetCardNameFilter(const std::string &text) { CardNameFilter = text; }

int32_t EnumerateCards(int32_t &count) {
    uint32_t deviceCount = 0;
    const FT_STATUS status = FT_CreateDeviceInfoList(&deviceCount);
    if (status != FT_OK) return int32_t(status);
    if (deviceCount == 0) {
        count = 0;
        return STATUS_OK;
    }
    // Wide enough for every index the driver can list; the count reported
    // stops at the largest the host can take.
    uint64_t matches = 0;
    for (uint32_t i = 0; i < deviceCount; ++i) {
        ReadDetails(i);  // a device without details is judged on the cleared record
        if (!MatchesFilter(DeviceInfo.Description)) continue;
        ++matches;
        if (matches <= uint64_t(MAX_CARDS)) CardIndex[matches] = int32_t(i);
    }
    for (uint64_t slot = matches + 1; slot <= uint64_t(MAX_CARDS); ++slot) CardIndex[slot] = NO_MATCH_INDEX;
    count = int32_t(std::min<uint64_t>(matches, INT32_MAX));
    return STATUS_OK;
}

int32_t ReadCardInfo(int32_t card) {
    int32_t count = 0;
    const int32_t status = EnumerateCards(count);
    if (status != STATUS_OK) return status;
    if (count == 0) return STATUS_NO_CARDS;
    if (card < 1 || card > MAX_CARDS) return STATUS_BAD_CARD;
    // A card number above the count finds NO_MATCH_INDEX and the driver's answer for it.
    return int32_t(ReadDetails(uint32_t(CardIndex[card])));
}
