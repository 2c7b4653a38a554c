// The card's serial number, cut out of its description string: the
// SerialNumber field of the device record is not what the cards carry it in.
#include "card/serial_number.h"

#include <cstring>
#include <limits>

#include "card/no_throw.h"
#include "card/quorvane_lib.h"

namespace {

// Only the first occurrence counts: EditSerialText drops everything up to and including it.
const char *const SERIAL_MARKER = "SN";
constexpr char SUFFIX_SEPARATOR = '_';
constexpr size_t SUFFIX_CUT = 5;  // the separator and up to four characters of suffix
constexpr int LEADING_ZEROS_CUT = 2;

// A base prefix and the base it selects; the table is scanned in order and the first match wins.
struct BasePrefix {
    const char *text;
    uint32_t base;
};
// Longer prefixes first, so that "0x" is not taken for a plain "0".
const BasePrefix BASE_PREFIXES[] = {{"0x", 16}, {"0X", 16}, {"$", 16}, {"x", 16},
                                    {"X", 16},  {"%", 2},   {"&", 8}};

// A remainder shorter than the prefix compares unequal, so a "0" that ends the text is not taken
// for "0x".
bool StartsWith(const std::string &text, size_t at, const char *prefix) {
    return text.compare(at, std::strlen(prefix), prefix) == 0;
}

uint32_t DigitValue(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    return 36;  // above every base
}

// Decimal stays within the int64 range, one more with a minus sign, so "-9223372036854775808"
// passes and "9223372036854775808" fails; the other bases may use all 64 bits.
uint64_t MagnitudeLimit(uint32_t base, bool negative) {
    if (base != 10) return std::numeric_limits<uint64_t>::max();
    const uint64_t signedMax = uint64_t(std::numeric_limits<int64_t>::max());
    return negative ? signedMax + 1 : signedMax;
}

}  // namespace

// Example: "Card SN00123_ab" becomes "00123_ab", then "00123", then "123".
std::string EditSerialText(std::string description) {
    const size_t marker = description.find(SERIAL_MARKER);
    description.erase(0, marker == std::string::npos ? 1 : marker + std::strlen(SERIAL_MARKER));
    const size_t separator = description.find(SUFFIX_SEPARATOR);
    // erase clamps at the string's end, so a short suffix goes whole; longer ones keep their tail,
    // as "123_abcdef" becomes "123ef".
    if (separator != std::string::npos) description.erase(separator, SUFFIX_CUT);
    for (int i = 0; i < LEADING_ZEROS_CUT && !description.empty() && description[0] == '0'; ++i)
        description.erase(0, 1);
    return description;
}

// value is written only on success.
bool ConvertSerialText(const std::string &text, int32_t &value) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    uint32_t base = 10;
    for (const BasePrefix &prefix : BASE_PREFIXES)
        if (StartsWith(text, at, prefix.text)) {
            base = prefix.base;
            at += std::strlen(prefix.text);
            break;
        }
    // Rejects "", "-" and "0x": at least one digit must follow the blanks, sign and prefix.
    if (at == text.size()) return false;
    const uint64_t limit = MagnitudeLimit(base, negative);
    uint64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const uint32_t digit = DigitValue(text[at]);
        if (digit >= base) return false;
        // magnitude * base + digit stays within limit exactly when magnitude <= (limit - digit) /
        // base, so this catches overflow before the multiply can wrap.
        if (magnitude > (limit - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    // Unsigned negation wraps: "-5" gives 2^64 - 5, whose low 32 bits 0xFFFFFFFB read back as -5.
    if (negative) magnitude = 0 - magnitude;
    // Higher bits are dropped, so "x100000001" yields 1.
    value = int32_t(uint32_t(magnitude & 0xFFFFFFFFu));
    return true;
}

int32_t SerialFromDescription(const std::string &description) {
    if (description.empty()) return 0;
    int32_t value = 0;
    return ConvertSerialText(EditSerialText(description), value) ? value : SERIAL_NOT_A_NUMBER;
}

extern "C" QUORVANE_API int32_t Qvn_SerNum(int32_t card) {
    return NoThrow(SERIAL_UNAVAILABLE, [&] {
        FT_Device_Info_Node record;
        if (Quorvane_GetCardDetails(card, &record) != STATUS_OK) return SERIAL_UNAVAILABLE;
        // strnlen bounds the length by the array, since a description may fill it with no NUL.
        const size_t length = strnlen(record.Description, sizeof record.Description);
        return SerialFromDescription(std::string(record.Description, length));
    });
}
