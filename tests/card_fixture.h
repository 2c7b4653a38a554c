// Fixture for tests that talk to open cards: product-word cards attached,
// counted and opened, and the words sent to control register 3 read back
// from the driver's log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixture.h"

class OpenCardTest : public SimTest {
protected:
    // Sim ids of the cards opened by OpenCards, index 0 for card number 1.
    std::vector<int> ids;

    // Attaches `count` product-word cards and opens them as card numbers
    // 1..count; the log starts empty afterwards.
    void OpenCards(int count) {
        for (int i = 0; i < count; ++i) ids.push_back(AddCard("Quorvane_E_SN0010" + std::to_string(i) + "_M2"));
        ASSERT_EQ(Quorvane_GetNumCards(), count);
        for (int card = 1; card <= count; ++card) ASSERT_EQ(Quorvane_Open(card), STATUS_OK);
        sim::ClearLog();
    }
    sim::Card &CardNo(int card) { return Card(ids.at(size_t(card - 1))); }

    // Sequence number that the n-th driver call from now will carry.
    static uint64_t CallFromNow(uint64_t n) { return sim::CallCount() + n; }

    static uint32_t Le32(const uint8_t *bytes) {
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }
    // Values of every register-3 frame written since the log was cleared,
    // those that the driver failed included.
    static std::vector<uint32_t> AttemptedControlWords() {
        std::vector<uint32_t> words;
        for (const auto &bytes : Writes())
            if (bytes.size() == 8 && Le32(bytes.data()) == 0x03000000u) words.push_back(Le32(bytes.data() + 4));
        return words;
    }
};
