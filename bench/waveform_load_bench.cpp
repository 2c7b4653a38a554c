// Waveform loads at their largest sizes, with the simulated driver's writes
// going to a no-op sink. Each load is reported against a memcpy of the same
// sample bytes in the same run (x_memcpy), with the peak heap the library
// took during the load as a share of the host's sample bytes (peak_heap).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "card/quorvane_lib.h"
#include "d2xx/sim.h"

namespace {

// Heap bytes now held through the replaced operators, counted with malloc_usable_size rather than
// the requested size, so allocator slack is included.
size_t liveBytes = 0;
size_t peakBytes = 0;

// A null result passes through uncounted, so failed nothrow allocations leave both counters as
// they were.
void *Track(void *memory) {
    if (memory != nullptr) {
        liveBytes += malloc_usable_size(memory);
        if (liveBytes > peakBytes) peakBytes = liveBytes;
    }
    return memory;
}

// Subtracts the same usable size that Track added for this pointer, which returns liveBytes to its
// count from before the allocation.
void Untrack(void *memory) {
    if (memory == nullptr) return;
    liveBytes -= malloc_usable_size(memory);
    std::free(memory);
}

// A zero-byte request becomes one byte so that malloc still yields a distinct pointer; failure
// throws, as a throwing operator new must.
void *Allocate(size_t size) {
    void *memory = Track(std::malloc(size == 0 ? 1 : size));
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

}  // namespace

// These replacements route every allocation in the process, the library's included, through the
// counters; the size and nothrow arguments of the deletes are ignored.
void *operator new(size_t size) { return Allocate(size); }
void *operator new[](size_t size) { return Allocate(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept { return Track(std::malloc(size ? size : 1)); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return Track(std::malloc(size ? size : 1)); }
void operator delete(void *memory) noexcept { Untrack(memory); }
void operator delete[](void *memory) noexcept { Untrack(memory); }
void operator delete(void *memory, size_t) noexcept { Untrack(memory); }
void operator delete[](void *memory, size_t) noexcept { Untrack(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { Untrack(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { Untrack(memory); }

namespace {

// 8,388,608 is 0x800000, the most words one memory image can take, so a single segment is the
// largest load.
constexpr uint32_t SINGLE_SAMPLES = 8388608;
constexpr uint32_t SEGMENTS = 1000;
constexpr uint32_t SEGMENT_SAMPLES = 8400;  // the last one has one more: 8,400,001 in all

const char *const MODELS[] = {"Quorvane_E_SN00224_M2", "Quorvane_Z_OrvikB_SN0243_M16",
                              "Quorvane_Z_Keldo_SN0900_M8"};

// Enumeration sets the name filter, and opening card 1 reads its description, which sets the model
// flags from the chosen model string.
void OpenSinkCard(const char *description) {
    sim::Reset();
    sim::AddDevice(sim::Described(description));
    Quorvane_GetNumCards();
    Quorvane_Open(1);
    sim::SetWriteSink(false);
}

// Fixed seed, so every run loads the same data; state >> 20 keeps 12 bits, so each sample lies in
// 0..4095.
std::vector<uint16_t> Samples(size_t count) {
    std::vector<uint16_t> samples(count);
    uint32_t state = 12345;
    for (auto &sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = uint16_t(state >> 20);
    }
    return samples;
}

double Seconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Times load() against a memcpy of hostBytes, and counts the peak heap of the load.
template <typename Load>
void Measure(benchmark::State &state, const uint16_t *source, size_t hostBytes, Load load) {
    // Allocated before timing starts, so this buffer never counts toward the load's peak.
    std::vector<uint8_t> copy(hostBytes);
    double loadSeconds = 0, copySeconds = 0;
    size_t peak = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), source, hostBytes);
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        const size_t before = liveBytes;
        // Resetting the peak to the live count makes taken the growth during this load alone; e.g.
        // 40 MB live, a 56.7 MB peak, taken 16.7 MB.
        peakBytes = liveBytes;
        if (load() != 0) state.SkipWithError("load refused");
        const size_t taken = peakBytes - before;
        auto t2 = std::chrono::steady_clock::now();
        if (taken > peak) peak = taken;
        copySeconds += Seconds(t0, t1);
        loadSeconds += Seconds(t1, t2);
        // With UseManualTime the reported time is the load alone, the memcpy excluded.
        state.SetIterationTime(Seconds(t1, t2));
    }
    // Ratio of total load time to total memcpy time; e.g. 30 ms against 3 ms gives 10.
    state.counters["x_memcpy"] = loadSeconds / copySeconds;
    // Largest growth over all iterations as a share of the samples; e.g. 16,777,216 bytes taken
    // for 16,777,216 sample bytes gives 1.0.
    state.counters["peak_heap"] = double(peak) / double(hostBytes);
    state.counters["memcpy_ms"] = 1e3 * copySeconds / double(state.iterations());
}

void SingleSegment(benchmark::State &state) {
    OpenSinkCard(MODELS[state.range(0)]);
    auto samples = Samples(SINGLE_SAMPLES);
    Measure(state, samples.data(), samples.size() * sizeof samples[0], [&] {
        return Quorvane_CreateSingleSegment(1, 1, SINGLE_SAMPLES, 1, 0, 0, samples.data(), 0);
    });
    sim::SetWriteSink(true);
}

void Sequence(benchmark::State &state) {
    OpenSinkCard(MODELS[state.range(0)]);
    auto samples = Samples(size_t(SEGMENTS) * SEGMENT_SAMPLES + 1);
    std::vector<TSegment> segments(SEGMENTS);
    for (uint32_t i = 0; i < SEGMENTS; ++i)
        segments[i] = TSegment{samples.data() + size_t(i) * SEGMENT_SAMPLES, SEGMENT_SAMPLES, 1, 0, 0};
    // The last segment takes the extra sample, 8,401 in all, so the segments cover every one of
    // the 8,400,001 samples.
    segments.back().Length += 1;
    Measure(state, samples.data(), samples.size() * sizeof samples[0], [&] {
        return Quorvane_CreateSegments(1, 1, SEGMENTS, 0, 0, segments.data(), 1);
    });
    sim::SetWriteSink(true);
}

// Arguments 0 to 2 index MODELS, one run per model.
void Models(benchmark::internal::Benchmark *benchmark) {
    benchmark->ArgName("model")->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
}

}  // namespace

// model 0: ordinary card, 1: Orvik card, 2: Keldo card
BENCHMARK(SingleSegment)->Apply(Models);
BENCHMARK(Sequence)->Apply(Models);

BENCHMARK_MAIN();
