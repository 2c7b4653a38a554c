// The direct clock-setting search against the synthesiser's scan, run here
// exactly as the scan is defined: k from 7 down to 0, INT from 300 up to
// 600, FRAC from 0 up to 2094, stopping at the first rate not below the
// target, or at the last setting when none is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "card/clock_search.h"

namespace {

struct Hit {
    uint32_t k, INT, FRAC;
    double f;
};

double ScanRate(uint32_t k, uint32_t INT, uint32_t FRAC) {
    const uint32_t MOD = 2095;
    const double q = double(FRAC) / double(MOD);
    const double s = double(INT) + q;
    const double p = 10000000.0 * s;
    return p / double(uint32_t(1) << k);
}

// The scan for one target.
Hit ScanForSetting(double target) {
    Hit hit{};
    for (uint32_t k = 7;; --k) {
        for (uint32_t INT = 300; INT <= 600; ++INT)
            for (uint32_t FRAC = 0; FRAC <= 2094; ++FRAC) {
                hit = Hit{k, INT, FRAC, ScanRate(k, INT, FRAC)};
                if (hit.f >= target) return hit;
            }
        if (k == 0) return hit;
    }
}

// The same scan, made once for many targets. Each evaluation settles the
// targets it reaches that are still pending; as every pending target lies
// above all rates evaluated so far, those are the smallest pending ones, so
// a sorted order settles them from the front. Every target thus gets the
// first evaluation in scan order that reaches it, exactly where its own
// scan would stop, and a target never reached (NaN included) gets the last
// setting.
std::vector<Hit> ScanForSettings(const std::vector<double> &targets) {
    std::vector<size_t> order;
    for (size_t i = 0; i < targets.size(); ++i)
        if (!std::isnan(targets[i])) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return targets[a] < targets[b]; });
    std::vector<Hit> hits(targets.size());
    size_t next = 0;
    Hit hit{};
    for (uint32_t k = 7;; --k) {
        for (uint32_t INT = 300; INT <= 600; ++INT)
            for (uint32_t FRAC = 0; FRAC <= 2094; ++FRAC) {
                hit = Hit{k, INT, FRAC, ScanRate(k, INT, FRAC)};
                while (next < order.size() && hit.f >= targets[order[next]])
                    hits[order[next++]] = hit;
                if (next == order.size() && order.size() == targets.size()) return hits;
            }
        if (k == 0) break;
    }
    for (; next < order.size(); ++next) hits[order[next]] = hit;
    for (size_t i = 0; i < targets.size(); ++i)
        if (std::isnan(targets[i])) hits[i] = hit;
    return hits;
}

uint64_t Bits(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

bool SameHit(const ClockSetting &found, const Hit &expected) {
    return found.k == expected.k && found.INT == expected.INT && found.FRAC == expected.FRAC &&
           found.MOD == 2095 && Bits(found.f) == Bits(expected.f);
}

std::string Describe(double target, const ClockSetting &found, const Hit &expected) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "target %a (%.6f): found k %u INT %u FRAC %u MOD %u f %a, scan k %u INT %u "
                  "FRAC %u f %a",
                  target, target, found.k, found.INT, found.FRAC, found.MOD, found.f, expected.k,
                  expected.INT, expected.FRAC, expected.f);
    return text;
}

// Compares the search with the scan for every target; reports the first few
// differences only, so that a fault in a large sweep stays readable.
void ExpectSearchMatchesScan(const std::vector<double> &targets) {
    const std::vector<Hit> expected = ScanForSettings(targets);
    size_t differences = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const ClockSetting found = FindClockSetting(targets[i]);
        if (SameHit(found, expected[i])) continue;
        if (++differences <= 10) ADD_FAILURE() << Describe(targets[i], found, expected[i]);
    }
    EXPECT_EQ(differences, 0u) << "of " << targets.size() << " targets";
}

// A target at a grid rate and one ulp either side of it.
void AddAround(std::vector<double> &targets, double rate) {
    targets.push_back(std::nextafter(rate, -HUGE_VAL));
    targets.push_back(rate);
    targets.push_back(std::nextafter(rate, HUGE_VAL));
}

struct Expected {
    double target;
    uint32_t k, INT, FRAC;
    double f;
};

// Requests of an ordinary card, and the halved targets of a Keldo card.
const Expected KNOWN_SETTINGS[] = {
    {25000000.0, 7, 320, 0, 25000000.0},
    {100000000.0, 5, 320, 0, 100000000.0},
    {1000000000.0, 2, 400, 0, 1000000000.0},
    {1234567800.0, 2, 493, 1733, 1234568019.09},
    {2000000000.0, 1, 400, 0, 2000000000.0},
    {3002000000.0, 1, 600, 838, 3002000000.0},
    {6000000000.0, 0, 600, 0, 6000000000.0},
    {4000000000.0, 0, 400, 0, 4000000000.0},
    {12500000.0, 7, 300, 0, 23437500.0},
    {3000000000.0, 1, 600, 0, 3000000000.0},
};

TEST(ClockSearch, KnownSettingsMatchTheScan) {
    for (const Expected &known : KNOWN_SETTINGS) {
        const Hit scanned = ScanForSetting(known.target);
        const ClockSetting found = FindClockSetting(known.target);
        EXPECT_TRUE(SameHit(found, scanned)) << Describe(known.target, found, scanned);
        EXPECT_EQ(found.k, known.k) << known.target;
        EXPECT_EQ(found.INT, known.INT) << known.target;
        EXPECT_EQ(found.FRAC, known.FRAC) << known.target;
        EXPECT_NEAR(found.f, known.f, 0.01) << known.target;
    }
}

TEST(ClockSearch, TargetsOutsideTheGridMatchTheScan) {
    const double denormal = std::numeric_limits<double>::denorm_min();
    const double max = std::numeric_limits<double>::max();
    const double top = ScanRate(0, 600, 2094);
    const double outside[] = {std::nan(""), -std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, -0.0,
                              -1.0, -6e9, denormal, 1.0, 23437500.0, max, -max, top,
                              std::nextafter(top, HUGE_VAL), 6.1e9};
    for (const double target : outside) {
        const Hit scanned = ScanForSetting(target);
        const ClockSetting found = FindClockSetting(target);
        EXPECT_TRUE(SameHit(found, scanned)) << Describe(target, found, scanned);
    }
}

TEST(ClockSearch, UnreachableTargetsGetTheLastSettingAndLowOnesTheFirst) {
    for (const double target : {std::nan(""), HUGE_VAL, 6.1e9}) {
        const ClockSetting found = FindClockSetting(target);
        EXPECT_EQ(found.k, 0u);
        EXPECT_EQ(found.INT, 600u);
        EXPECT_EQ(found.FRAC, 2094u);
        EXPECT_NEAR(found.f, 6009995226.73, 0.01);
    }
    for (const double target : {-HUGE_VAL, -1.0, 0.0, 23437500.0}) {
        const ClockSetting found = FindClockSetting(target);
        EXPECT_EQ(found.k, 7u);
        EXPECT_EQ(found.INT, 300u);
        EXPECT_EQ(found.FRAC, 0u);
        EXPECT_EQ(found.f, 23437500.0);
    }
}

// Where a hit with FRAC 2094 steps on to the next INT, and where the top of
// one k hands over to the next k.
TEST(ClockSearch, FracAndDividerHandOvers) {
    const double frac2094 = ScanRate(3, 451, 2094);
    const ClockSetting at = FindClockSetting(frac2094);
    EXPECT_EQ(at.k, 3u);
    EXPECT_EQ(at.INT, 451u);
    EXPECT_EQ(at.FRAC, 2094u);
    EXPECT_NEAR(at.f, 564999403.34, 0.01);
    const ClockSetting above = FindClockSetting(std::nextafter(frac2094, HUGE_VAL));
    EXPECT_EQ(above.INT, 452u);
    EXPECT_EQ(above.FRAC, 0u);
    EXPECT_EQ(above.f, 565000000.0);

    const double top7 = ScanRate(7, 600, 2094);
    const ClockSetting topOf7 = FindClockSetting(top7);
    EXPECT_EQ(topOf7.k, 7u);
    EXPECT_NEAR(topOf7.f, 46953087.71, 0.01);
    const ClockSetting pastTop7 = FindClockSetting(std::nextafter(top7, HUGE_VAL));
    EXPECT_EQ(pastTop7.k, 6u);
    EXPECT_EQ(pastTop7.INT, 300u);
    EXPECT_EQ(pastTop7.FRAC, 1048u);
    EXPECT_NEAR(pastTop7.f, 46953162.29, 0.01);
}

// Every k's bottom and top, the overlap of neighbouring k, hits with FRAC
// 2094 and 0 around each k, at each rate and one ulp either side.
TEST(ClockSearch, GridEdgesMatchTheScan) {
    std::vector<double> targets;
    for (uint32_t k = 0; k <= 7; ++k) {
        for (const uint32_t INT : {300u, 301u, 451u, 452u, 599u, 600u}) {
            AddAround(targets, ScanRate(k, INT, 0));
            AddAround(targets, ScanRate(k, INT, 1));
            AddAround(targets, ScanRate(k, INT, 1047));
            AddAround(targets, ScanRate(k, INT, 2093));
            AddAround(targets, ScanRate(k, INT, 2094));
        }
        if (k > 0) {  // inside the overlap of k and k - 1
            const double low = ScanRate(k - 1, 300, 0), high = ScanRate(k, 600, 2094);
            targets.push_back((low + high) / 2);
            AddAround(targets, ScanRate(k, 600, 838));
        }
    }
    for (const Expected &known : KNOWN_SETTINGS) AddAround(targets, known.target);
    ExpectSearchMatchesScan(targets);
}

// Uniform over the accepted range, uniform over its logarithm (every k
// equally), and grid rates of random settings, one ulp either side too.
TEST(ClockSearch, RandomTargetsMatchTheScan) {
    constexpr double LOW = 12.5e6, HIGH = 6e9;
    constexpr size_t EACH = 100000;
    std::mt19937_64 random(20240611);
    const auto unit = [&] { return double(random() >> 11) * 0x1p-53; };
    std::vector<double> targets;
    for (size_t i = 0; i < EACH; ++i) targets.push_back(LOW + (HIGH - LOW) * unit());
    for (size_t i = 0; i < EACH; ++i)
        targets.push_back(LOW * std::exp(std::log(HIGH / LOW) * unit()));
    for (size_t i = 0; i < EACH; ++i) {
        const uint64_t draw = random();
        const uint32_t k = uint32_t(draw % 8);
        const uint32_t INT = 300 + uint32_t((draw >> 8) % 301);
        const uint32_t FRAC = uint32_t((draw >> 24) % 2095);
        const double rate = ScanRate(k, INT, FRAC);
        const uint32_t side = uint32_t((draw >> 40) % 3);
        targets.push_back(side == 0 ? std::nextafter(rate, -HUGE_VAL)
                          : side == 1 ? rate
                                      : std::nextafter(rate, HUGE_VAL));
    }
    ExpectSearchMatchesScan(targets);
}

// The many-target scan is the single scan: same hits on the known cases
// and on the targets outside the grid.
TEST(ClockSearch, ManyTargetScanAgreesWithSingleScans) {
    std::vector<double> targets = {std::nan(""), HUGE_VAL, -HUGE_VAL, 0.0, ScanRate(3, 451, 2094)};
    for (const Expected &known : KNOWN_SETTINGS) targets.push_back(known.target);
    const std::vector<Hit> many = ScanForSettings(targets);
    for (size_t i = 0; i < targets.size(); ++i) {
        const Hit one = ScanForSetting(targets[i]);
        EXPECT_TRUE(one.k == many[i].k && one.INT == many[i].INT && one.FRAC == many[i].FRAC &&
                    Bits(one.f) == Bits(many[i].f))
            << targets[i];
    }
}

}  // namespace
