// The three model flags: which kind of card was opened last. One set for
// the whole process; written only when a card is opened.
#pragma once

#include <cstdint>

extern uint8_t IsOrvik;   // also set for OrvikX cards
extern uint8_t IsOrvikX;
extern uint8_t IsKeldo;
