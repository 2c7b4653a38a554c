// The sweep links the core without its platform sleep: this one only
// records what it was asked for, so a road with two FPGA resets runs in
// no time however often it is repeated.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint32_t> &RecordedSleeps();
