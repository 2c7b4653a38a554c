// Window-adjust lookup: picks the card's table by its whole description,
// expands it into the kind's thresholds and returns the code of the highest
// threshold not above the rate.
#include "calibration/window_adjust.h"

#include <string_view>

#include "calibration/model_flags.h"
#include "calibration/window_adjust_tables.h"

namespace {

constexpr uint64_t THRESHOLD_STEP_HZ = 100'000'000;
constexpr uint64_t STANDARD_TOP_HZ = 2'800'000'000;
constexpr uint64_t ORVIK_TOP_HZ = 4'300'000'000;  // needs more than 32 bits
constexpr uint64_t ORVIK_LAST_HZ = 25'000'000;

// Below its last threshold a standard table goes on in 100 MHz steps,
// repeating the codes of its last four entries.
constexpr size_t STANDARD_DERIVED_ENTRIES = 16;
constexpr size_t STANDARD_REPEATED_ENTRIES = 4;
constexpr size_t STANDARD_WORKING_ENTRIES = WINADJ_STANDARD_ENTRIES + STANDARD_DERIVED_ENTRIES;
using StandardWorkingList = std::array<TWinAdj, STANDARD_WORKING_ENTRIES>;

uint64_t StandardThreshold(size_t entry) { return STANDARD_TOP_HZ - entry * THRESHOLD_STEP_HZ; }

uint64_t OrvikThreshold(size_t entry) {
    if (entry == WINADJ_ORVIK_ENTRIES - 1) return ORVIK_LAST_HZ;
    return ORVIK_TOP_HZ - entry * THRESHOLD_STEP_HZ;
}

// The first listed card whose name equals the description, whole and with
// case, gives the table; otherwise the default does.
template <typename Codes>
const Codes &SelectCodes(const ListedCard<Codes> *cards, size_t count, const Codes &fallback,
                         std::string_view description) {
    for (size_t i = 0; i < count; ++i)
        if (cards[i].first == description) return *cards[i].second;
    return fallback;
}

TWinAdjArray StandardTable(const StandardCodes &codes) {
    TWinAdjArray table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = {StandardThreshold(i), codes[i]};
    return table;
}

TWinAdjArray_Orvik OrvikTable(const OrvikCodes &codes) {
    TWinAdjArray_Orvik table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = {OrvikThreshold(i), codes[i]};
    return table;
}

StandardWorkingList WithDerivedEntries(const TWinAdjArray &table) {
    StandardWorkingList list{};
    for (size_t i = 0; i < table.size(); ++i) list[i] = table[i];
    const size_t last = table.size() - 1;
    const size_t firstRepeated = table.size() - STANDARD_REPEATED_ENTRIES;
    // Derived thresholds are 32-bit values, widened. A last threshold below
    // 1.6 GHz would wrap them; every built-in table's is 1.7 GHz.
    const uint32_t base = uint32_t(table[last].Threshold);
    for (uint32_t n = 1; n <= STANDARD_DERIVED_ENTRIES; ++n) {
        const uint32_t threshold = base - n * uint32_t(THRESHOLD_STEP_HZ);
        const size_t repeated = firstRepeated + (n - 1) % STANDARD_REPEATED_ENTRIES;
        list[last + n] = {threshold, table[repeated].Code};
    }
    return list;
}

// Entries descend, so the first one at or below the rate is the highest.
// A NaN rate passes no test and gets 0.
template <size_t N>
uint8_t CodeForRate(const std::array<TWinAdj, N> &list, double rate) {
    for (const TWinAdj &entry : list) {
        if (entry.Threshold == 0) continue;
        if (rate >= double(entry.Threshold)) return entry.Code;
    }
    return 0;
}

}  // namespace

uint8_t LookupWindowAdjust(const char *description, size_t length, double rate) {
    const std::string_view name =
        description == nullptr ? std::string_view() : std::string_view(description, length);
    if (IsOrvik != 0) {
        const OrvikCodes &codes = SelectCodes(OrvikCards, OrvikCardCount, OrvikDefault, name);
        return CodeForRate(OrvikTable(codes), rate);
    }
    const StandardCodes &codes =
        SelectCodes(StandardCards, StandardCardCount, StandardDefault, name);
    return CodeForRate(WithDerivedEntries(StandardTable(codes)), rate);
}
