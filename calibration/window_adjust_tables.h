// Built-in calibration data. Thresholds are the same for every table of a
// kind, so a table is stored as its codes alone, in entry order. Tables
// with equal codes are stored once and shared by the cards that use them.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "calibration/window_adjust.h"

using StandardCodes = std::array<uint8_t, WINADJ_STANDARD_ENTRIES>;
using OrvikCodes = std::array<uint8_t, WINADJ_ORVIK_ENTRIES>;

// A listed card: its full description string and the codes of its table.
template <typename Codes>
using ListedCard = std::pair<std::string_view, const Codes *>;

// Listed cards of each kind, in the order they are compared.
extern const ListedCard<StandardCodes> StandardCards[];
extern const size_t StandardCardCount;
extern const ListedCard<OrvikCodes> OrvikCards[];
extern const size_t OrvikCardCount;

// Every distinct table of each kind, the default (for unlisted cards)
// first, the others in the order in which the listed cards first use them.
extern const StandardCodes *const StandardContents[];
extern const size_t StandardContentCount;
extern const OrvikCodes *const OrvikContents[];
extern const size_t OrvikContentCount;

// The tables of cards that are not listed.
extern const StandardCodes &StandardDefault;
extern const OrvikCodes &OrvikDefault;
