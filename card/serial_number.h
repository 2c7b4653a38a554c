// The serial number that a card's description carries after "SN", as the
// export Qvn_SerNum reports it.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t SERIAL_UNAVAILABLE = 999999;  // the device information cannot be read
constexpr int32_t SERIAL_NOT_A_NUMBER = -1;     // the edited description is not a number

// The text edits that cut the serial digits out of a card description:
// everything up to and including the first "SN" goes (only the first
// character when there is none), then five characters from the first "_"
// on, then at most two leading "0".
std::string EditSerialText(std::string description);

// Whole-text conversion: leading blanks and tabs, an optional sign, an
// optional base prefix ("$", "x", "X", "0x", "0X" hex; "%" binary; "&"
// octal), then one or more digits of the base. The magnitude may reach
// 2^63 - 1 in decimal (2^63 with "-") and 2^64 - 1 in the other bases; the
// result is its low 32 bits, signed. False when the text is not a number.
bool ConvertSerialText(const std::string &text, int32_t &value);

// The serial number of a card description string: 0 when it is empty,
// SERIAL_NOT_A_NUMBER when the edited text is not a number.
int32_t SerialFromDescription(const std::string &description);
