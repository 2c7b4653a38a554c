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
