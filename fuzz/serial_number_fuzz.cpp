// Qvn_SerNum over arbitrary 64-byte descriptions on a simulated card.
//
// Input: one byte choosing how the card is reached, then the description's
// bytes (cut or NUL-padded to 64). A card that the driver lists and whose
// details can be read must give exactly what an independent reference of
// the text edits and the conversion gives (the not-a-number value for a
// text that is not a number); 999999 comes only from details that cannot
// be read, or from a description whose serial field says 999999.
#include <array>
#include <cstring>
#include <string>

#include "card/quorvane_lib.h"
#include "card/serial_number.h"
#include "d2xx/sim.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int32_t UNAVAILABLE = 999999;

enum Reach : uint8_t {
    LISTED_ALONE,          // the only device, filter set to its prefix
    LISTED_BEHIND_OTHERS,  // two devices of other names first
    LIST_FAILS,            // the driver cannot build its list
    DETAIL_FAILS,          // the driver fails the card's detail read
    CARD_OUT_OF_RANGE,     // a card number no card has
    FILTER_MISMATCH,       // the filter names something else
    REACHES,
};

// The description's prefix: up to its first NUL or underscore.
std::string PrefixOf(const std::array<uint8_t, 64> &description) {
    std::string prefix;
    for (uint8_t byte : description) {
        if (byte == 0 || byte == '_') break;
        prefix += char(byte);
    }
    return prefix;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// The conversion as a little state machine over the whole text, with the
// magnitude in 128 bits so that its limit is a plain comparison.
bool ReferenceConvert(const std::string &text, int32_t &value) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    int base = 10;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    } else if (i < text.size()) {
        switch (text[i]) {
            case '$': case 'x': case 'X': base = 16; ++i; break;
            case '%': base = 2; ++i; break;
            case '&': base = 8; ++i; break;
            default: break;
        }
    }
    if (i == text.size()) return false;
    const unsigned __int128 limit = base == 10 ? (minus ? (unsigned __int128)1 << 63 : ((unsigned __int128)1 << 63) - 1)
                                               : ((unsigned __int128)1 << 64) - 1;
    unsigned __int128 magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit >= base) return false;
        magnitude = magnitude * unsigned(base) + unsigned(digit);
        if (magnitude > limit) return false;
    }
    const uint64_t low = uint64_t(magnitude);
    value = int32_t(uint32_t(minus ? 0 - low : low));
    return true;
}

// The edits: through the first "SN" (or the first character when there is
// none), five characters from the first "_", then at most two leading "0".
int32_t ReferenceSerial(const std::string &description) {
    if (description.empty()) return 0;
    std::string s = description;
    const size_t marker = s.find("SN");
    s = marker == std::string::npos ? s.substr(1) : s.substr(marker + 2);
    const size_t underscore = s.find('_');
    if (underscore != std::string::npos) s = s.substr(0, underscore) + (underscore + 5 < s.size() ? s.substr(underscore + 5) : "");
    for (int zeros = 0; zeros < 2 && !s.empty() && s.front() == '0'; ++zeros) s.erase(s.begin());
    int32_t value = 0;
    return ReferenceConvert(s, value) ? value : SERIAL_NOT_A_NUMBER;
}

std::string Text(const std::array<uint8_t, 64> &bytes) {
    size_t length = 0;
    while (length < bytes.size() && bytes[length] != 0) ++length;
    return std::string(reinterpret_cast<const char *>(bytes.data()), length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const Reach reach = Reach(data[0] % REACHES);
    sim::Device card{};
    std::memcpy(card.description.data(), data + 1, std::min<size_t>(size - 1, card.description.size()));
    const std::string description = Text(card.description);
    const std::string prefix = PrefixOf(card.description);

    FreshLibrary();
    int32_t cardNumber = 1;
    if (reach == LISTED_BEHIND_OTHERS) {
        // Prefixes of another length never match the card's.
        const std::string other(prefix.size() < 63 ? prefix.size() + 1 : 1, 'A');
        sim::AddDevice(sim::Described(other));
        sim::AddDevice(sim::Described(other + "_SN1"));
    }
    sim::AddDevice(card);
    SetCardName(reach == FILTER_MISMATCH ? (prefix + "Y").c_str() : prefix.c_str());
    if (reach == LIST_FAILS) sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);
    if (reach == DETAIL_FAILS) sim::FailCall(sim::CallCount() + 1 + sim::Devices().size() + 1, FT_IO_ERROR);
    if (reach == CARD_OUT_OF_RANGE) cardNumber = (data[0] & 0x80) ? 11 : -int32_t(data[0] & 7);

    const int32_t serial = Qvn_SerNum(cardNumber);
    const bool readable = reach == LISTED_ALONE || reach == LISTED_BEHIND_OTHERS;
    if (!readable) {
        FUZZ_CHECK(serial == UNAVAILABLE, "unreadable details gave " + std::to_string(serial));
        return 0;
    }
    const int32_t expected = ReferenceSerial(description);
    FUZZ_CHECK(serial == expected, "description \"" + description + "\" gave " + std::to_string(serial) +
                                       ", the reference " + std::to_string(expected));
    FT_Device_Info_Node record{};
    FUZZ_CHECK(Quorvane_GetCardDetails(cardNumber, &record) == STATUS_OK, "the details of a listed card");
    FUZZ_CHECK(std::memcmp(record.Description, card.description.data(), sizeof record.Description) == 0,
               "the record's description differs from the device's");
    FUZZ_CHECK(sim::OpenHandleCount() == 0, "a serial-number read opened the card");
    return 0;
}
