// Shared test fixture: a fresh simulated driver and a library in its
// load-time state before every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

// Puts every module-level variable of the library back to its load-time value.
void ResetLibraryState();

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::Reset();
        ResetLibraryState();
    }
    void TearDown() override { sim::Reset(); }

    static int AddCard(const std::string &description) {
        return sim::AddDevice(sim::Described(description));
    }
    static sim::Card &Card(int cardId) { return sim::CardState(cardId); }

    // A fresh driver with one card of this description, counted and opened
    // as card 1, register 3 at its start-up word, and an empty log.
    static int OpenOnlyCard(const char *description) {
        sim::Reset();
        const int id = AddCard(description);
        Quorvane_GetNumCards();
        EXPECT_EQ(Quorvane_Open(1), STATUS_OK);
        EXPECT_EQ(Quorvane_Write_Reg(1, 3, 0x0C000100), STATUS_OK);
        sim::ClearLog();
        return id;
    }

    // The logged calls of one driver function, in order.
    static std::vector<sim::Call> CallsOf(sim::Fn fn) {
        std::vector<sim::Call> calls;
        for (const auto &call : sim::Log())
            if (call.fn == fn) calls.push_back(call);
        return calls;
    }
    static size_t CountOf(sim::Fn fn) { return CallsOf(fn).size(); }
    // Every byte block written, in order.
    static std::vector<std::vector<uint8_t>> Writes() {
        std::vector<std::vector<uint8_t>> writes;
        for (const auto &call : CallsOf(sim::Fn::Write)) writes.push_back(call.bytes);
        return writes;
    }
};
