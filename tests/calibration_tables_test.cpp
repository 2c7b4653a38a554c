// The built-in calibration data: listed cards, their tables, and the facts
// the calibration sheets state about them.
#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/model_flags.h"
#include "calibration/window_adjust.h"
#include "calibration/window_adjust_tables.h"
#include "tests/fixture.h"

namespace {

using uchar = unsigned char;

// Position of a table in the list of distinct tables of its kind (0 is the
// default), or -1 when a listed card points elsewhere.
template <typename Codes>
int ContentIndex(const Codes *const *contents, size_t count, const Codes *codes) {
    // Tables are matched by address, not content. DistinctTablesDifferPairwise makes the two the
    // same thing, since no two listed tables have equal contents.
    for (size_t i = 0; i < count; ++i)
        if (contents[i] == codes) return int(i);
    return -1;
}

// StandardCards[card] pairs a name with a pointer to its table; the result is 0-based.
int StandardIndex(size_t card) {
    return ContentIndex(StandardContents, StandardContentCount, StandardCards[card].second);
}
int OrvikIndex(size_t card) {
    return ContentIndex(OrvikContents, OrvikContentCount, OrvikCards[card].second);
}

// Both kinds go into one list, so a name that appears in both kinds counts as a duplicate.
std::vector<std::string> AllNames() {
    std::vector<std::string> names;
    for (size_t i = 0; i < StandardCardCount; ++i) names.emplace_back(StandardCards[i].first);
    for (size_t i = 0; i < OrvikCardCount; ++i) names.emplace_back(OrvikCards[i].first);
    return names;
}

TEST(CalibrationTables, Sizes) {
    EXPECT_EQ(StandardCardCount, 126u);
    EXPECT_EQ(OrvikCardCount, 101u);
    EXPECT_EQ(StandardContentCount, 21u);
    EXPECT_EQ(OrvikContentCount, 40u);
}

// The set drops repeated names, so its size falls below the list's size if any name appears twice.
TEST(CalibrationTables, NoNameTwiceWithinOrAcrossKinds) {
    const std::vector<std::string> names = AllNames();
    const std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
}

TEST(CalibrationTables, DistinctTablesDifferPairwise) {
    for (size_t a = 0; a < StandardContentCount; ++a)
        for (size_t b = a + 1; b < StandardContentCount; ++b)
            EXPECT_NE(*StandardContents[a], *StandardContents[b]) << a << " and " << b;
    for (size_t a = 0; a < OrvikContentCount; ++a)
        for (size_t b = a + 1; b < OrvikContentCount; ++b)
            EXPECT_NE(*OrvikContents[a], *OrvikContents[b]) << a << " and " << b;
}

TEST(CalibrationTables, DefaultsAreTheFirstTables) {
    EXPECT_EQ(&StandardDefault, StandardContents[0]);
    EXPECT_EQ(&OrvikDefault, OrvikContents[0]);
}

// How many listed cards use each table, first table first: the counts of
// the calibration sheets.
TEST(CalibrationTables, CardsPerTable) {
    // The counts add up to the card totals: 126 standard and 101 Orvik. Each list has one entry
    // for each distinct table, 21 and 40.
    const std::vector<int> standardExpected = {69, 1, 12, 1, 1, 20, 7, 1, 1, 1, 1,
                                               1,  1, 1,  1, 2, 1,  1, 1, 1, 1};
    const std::vector<int> orvikExpected = {9, 6, 8, 3, 2, 1, 2, 1, 2, 4, 2, 1, 1, 2,
                                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 18, 4, 3,
                                            1, 1, 6, 2, 1, 2, 2, 1, 1, 1, 1, 2};
    std::vector<int> standard(StandardContentCount), orvik(OrvikContentCount);
    // ASSERT stops at the first card whose table is not in its kind's list, before the index is
    // used to count.
    for (size_t i = 0; i < StandardCardCount; ++i) {
        const int index = StandardIndex(i);
        ASSERT_GE(index, 0) << StandardCards[i].first;
        ++standard[size_t(index)];
    }
    for (size_t i = 0; i < OrvikCardCount; ++i) {
        const int index = OrvikIndex(i);
        ASSERT_GE(index, 0) << OrvikCards[i].first;
        ++orvik[size_t(index)];
    }
    EXPECT_EQ(standard, standardExpected);
    EXPECT_EQ(orvik, orvikExpected);
}

// Tables are numbered by the listed card that first uses them.
TEST(CalibrationTables, TablesInOrderOfFirstUse) {
    // next is the first table not yet used. A card may use any earlier table, or exactly next,
    // which then becomes used. For example, tables 0, 1, 0, 2 pass, but 0, 2 fails at 2. Ending at
    // the content count shows that every table is used.
    int next = 0;
    for (size_t i = 0; i < StandardCardCount; ++i) {
        const int index = StandardIndex(i);
        ASSERT_LE(index, next) << StandardCards[i].first;
        if (index == next) ++next;
    }
    EXPECT_EQ(size_t(next), StandardContentCount);
    next = 0;
    for (size_t i = 0; i < OrvikCardCount; ++i) {
        const int index = OrvikIndex(i);
        ASSERT_LE(index, next) << OrvikCards[i].first;
        if (index == next) ++next;
    }
    EXPECT_EQ(size_t(next), OrvikContentCount);
}

TEST(CalibrationTables, CodesHoldTwoBitsPerNibble) {
    // The mask 0xCC keeps bits 2, 3, 6 and 7, so each nibble must be 0 to 3. Orvik codes must also
    // have equal nibbles, which leaves only 0x00, 0x11, 0x22 and 0x33.
    for (size_t t = 0; t < StandardContentCount; ++t)
        for (uint8_t code : *StandardContents[t]) EXPECT_EQ(code & 0xCC, 0) << "table " << t;
    for (size_t t = 0; t < OrvikContentCount; ++t)
        for (uint8_t code : *OrvikContents[t]) {
            EXPECT_EQ(code & 0xCC, 0) << "table " << t;
            EXPECT_EQ(code >> 4, code & 0x0F) << "Orvik nibbles are equal, table " << t;
        }
}

// Product word, revision, "SN" with three to five digits, then the memory
// suffix ("" when the name has none).
bool HasForm(const std::string &name, const std::vector<std::string> &revisions,
             const std::vector<std::string> &suffixes) {
    // Only the first revision whose head begins the name is judged; a mismatch there returns false
    // without trying later revisions. The digits run from the end of "_SN" to the first non-digit,
    // and the rest of the name must equal one allowed suffix exactly.
    for (const std::string &revision : revisions) {
        const std::string head = "Quorvane_" + revision + "_SN";
        if (name.compare(0, head.size(), head) != 0) continue;
        size_t end = head.size();
        while (end < name.size() && std::isdigit(uchar(name[end]))) ++end;
        const size_t digits = end - head.size();
        const std::string suffix = name.substr(end);
        if (digits < 3 || digits > 5) return false;
        for (const std::string &allowed : suffixes)
            if (suffix == allowed) return true;
        return false;
    }
    return false;
}

TEST(CalibrationTables, NameForms) {
    const std::vector<std::string> standardRevisions = {"B2", "B8", "C", "D", "E", "Z_Keldo"};
    const std::vector<std::string> orvikRevisions = {"Z_Orvik_A", "Z_Orvik_B", "Z_OrvikB",
                                                     "Z_OrvikC",  "Z_OrvikX1", "Z_OrvikX2"};
    for (size_t i = 0; i < StandardCardCount; ++i) {
        const std::string name(StandardCards[i].first);
        // Only the first four have no memory suffix.
        const std::vector<std::string> suffixes =
            i < 4 ? std::vector<std::string>{""} : std::vector<std::string>{"_M2", "_M8"};
        EXPECT_TRUE(HasForm(name, standardRevisions, suffixes)) << name;
        EXPECT_EQ(name.find("Orvik"), std::string::npos) << name;
    }
    for (size_t i = 0; i < OrvikCardCount; ++i) {
        const std::string name(OrvikCards[i].first);
        EXPECT_TRUE(HasForm(name, orvikRevisions, {"_M4", "_M8", "_M16"})) << name;
        // "Orvik" must occur within the first 27 characters of the name.
        EXPECT_NE(name.substr(0, 27).find("Orvik"), std::string::npos) << name;
    }
}

TEST(CalibrationTables, KeldoCardsUseTheirOwnTables) {
    std::vector<int> keldoTables;
    for (size_t i = 0; i < StandardCardCount; ++i) {
        const bool keldo = StandardCards[i].first.find("Keldo") != std::string_view::npos;
        const int index = StandardIndex(i);
        // Each listed name containing "Keldo" must use one of tables 10 to 15, and no other name
        // may use them.
        const bool keldoTable = index >= 10 && index <= 15;  // the 11th to the 16th table
        EXPECT_EQ(keldo, keldoTable) << StandardCards[i].first;
        if (keldo) keldoTables.push_back(index);
    }
    // Seven Keldo cards in listed order, the last two sharing table 15, which fits the counts 1,
    // 1, 1, 1, 1, 2 at those positions in CardsPerTable.
    EXPECT_EQ(keldoTables, (std::vector<int>{10, 11, 12, 13, 14, 15, 15}));
    for (size_t i = 0; i < OrvikCardCount; ++i)
        EXPECT_EQ(OrvikCards[i].first.find("Keldo"), std::string_view::npos);
}

TEST(CalibrationTables, TwoOrvikXCards) {
    std::vector<std::string_view> orvikX;
    for (size_t i = 0; i < OrvikCardCount; ++i)
        if (OrvikCards[i].first.find("OrvikX") != std::string_view::npos)
            orvikX.push_back(OrvikCards[i].first);
    // Exactly these two, in this order of listing.
    EXPECT_EQ(orvikX, (std::vector<std::string_view>{"Quorvane_Z_OrvikX1_SN368_M16",
                                                     "Quorvane_Z_OrvikX2_SN369_M16"}));
}

// A name expected at a given place in its list, and the table it must use.
struct ListedCase {
    size_t position;  // 1-based, in order of comparison
    const char *name;
    int table;  // 1-based number of the distinct table
};

TEST(CalibrationTables, OrderOfComparisonSpotChecks) {
    const ListedCase standard[] = {
        {1, "Quorvane_B2_SN00102", 1},        {2, "Quorvane_B2_SN00103", 2},
        {4, "Quorvane_B2_SN00105", 3},        {7, "Quorvane_C_SN00119_M2", 4},
        {41, "Quorvane_E_SN00224_M2", 1},     {42, "Quorvane_Z_Keldo_SN0900_M8", 11},
        {48, "Quorvane_Z_Keldo_SN0936_M8", 16}, {49, "Quorvane_E_SN00227_M8", 1},
        {56, "Quorvane_E_SN236_M2", 1},       {111, "Quorvane_E_SN402_M8", 21},
        {123, "Quorvane_E_SN415_M8", 1},      {124, "Quorvane_E_SN414_M8", 6},
        {126, "Quorvane_E_SN417_M8", 6},
    };
    for (const auto &c : standard) {
        // Positions are 1-based, so they are reduced by one to index the list, and StandardIndex
        // is raised by one to match table. Position 123 holding SN415 ahead of SN414 shows that
        // the list order is not numeric.
        EXPECT_EQ(StandardCards[c.position - 1].first, c.name) << c.position;
        EXPECT_EQ(StandardIndex(c.position - 1) + 1, c.table) << c.name;
    }
    const ListedCase orvik[] = {
        {1, "Quorvane_Z_Orvik_A_SN171_M4", 1},    {11, "Quorvane_Z_Orvik_B_SN232_M16", 3},
        {12, "Quorvane_Z_OrvikB_SN0243_M16", 2},  {55, "Quorvane_Z_OrvikB_SN0331_M4", 26},
        {56, "Quorvane_Z_OrvikB_SN332_M4", 26},   {86, "Quorvane_Z_OrvikC_SN362_M16", 34},
        {92, "Quorvane_Z_OrvikX1_SN368_M16", 26}, {93, "Quorvane_Z_OrvikX2_SN369_M16", 26},
        {101, "Quorvane_Z_OrvikC_SN377_M16", 40},
    };
    for (const auto &c : orvik) {
        EXPECT_EQ(OrvikCards[c.position - 1].first, c.name) << c.position;
        EXPECT_EQ(OrvikIndex(c.position - 1) + 1, c.table) << c.name;
    }
}

// Whole tables typed from the calibration sheets in their own notation:
// standard codes as hex pairs from 2.8 GHz down; Orvik digits d (code
// d x 0x11) from 4.3 GHz down, grouped by band.
std::vector<uint8_t> ParseStandard(const std::string &text) {
    std::istringstream in(text);
    std::vector<uint8_t> codes;
    std::string pair;
    while (in >> pair) codes.push_back(uint8_t(std::stoul(pair, nullptr, 16)));
    return codes;
}

// Each token in a group is a digit d that becomes d x 0x11, so 3 gives 0x33, and "/" starts a new
// group. The group sizes must be 3, 10, 10, 10, 10 and 1, which is 44 codes in all.
std::vector<uint8_t> ParseOrvik(const std::string &text) {
    std::istringstream in(text);
    std::vector<uint8_t> codes;
    std::vector<size_t> groups(1, 0);
    std::string item;
    while (in >> item) {
        if (item == "/") {
            groups.push_back(0);
            continue;
        }
        codes.push_back(uint8_t(std::stoul(item) * 0x11));
        ++groups.back();
    }
    EXPECT_EQ(groups, (std::vector<size_t>{3, 10, 10, 10, 10, 1})) << text;
    return codes;
}

// Entry 0 is 2.8 GHz and entry 11 is 1.7 GHz, in 100 MHz steps.
double StandardRate(size_t entry) { return 2.8e9 - double(entry) * 1e8; }
// Entry 42 is 4.3e9 - 4.2e9 = 100 MHz. The last entry, 43, is 25 MHz and not a further step.
double OrvikRate(size_t entry) { return entry == 43 ? 25e6 : 4.3e9 - double(entry) * 1e8; }

struct SheetCase {
    const char *name;
    const char *codes;
};

class CalibrationSheets : public SimTest {};

TEST_F(CalibrationSheets, StandardCardsGiveTheirSheetCodes) {
    const SheetCase cases[] = {
        {"Quorvane_E_SN00224_M2", "22 11 00 33 22 11 00 33 22 11 00 33"},
        {"Quorvane_B2_SN00103", "11 00 33 22 11 00 33 22 11 00 11 22"},
        {"Quorvane_C_SN00119_M2", "01 30 23 12 01 30 33 22 11 00 33 22"},
        {"Quorvane_D_SN00156_M8", "32 21 10 03 32 21 10 03 32 21 10 03"},
        {"Quorvane_E_SN00223_M2", "00 33 33 22 11 33 22 11 00 33 22 11"},
        {"Quorvane_Z_Keldo_SN0900_M8", "00 11 11 00 00 11 22 33 00 11 22 33"},
        {"Quorvane_Z_Keldo_SN0903_M8", "33 33 22 00 33 33 00 33 11 11 00 00"},
        {"Quorvane_Z_Keldo_SN0936_M8", "00 33 11 22 33 33 11 00 33 11 00 00"},
        {"Quorvane_E_SN246_M8", "21 10 03 32 21 10 03 32 21 10 03 32"},
        {"Quorvane_E_SN402_M8", "33 22 00 33 22 11 00 33 22 11 00 33"},
    };
    // IsOrvik selects which list the lookup compares the name with; here it is set directly and
    // not by opening a card.
    IsOrvik = 0;
    for (const auto &c : cases) {
        const std::vector<uint8_t> codes = ParseStandard(c.codes);
        ASSERT_EQ(codes.size(), 12u) << c.name;
        const std::string name = c.name;
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(LookupWindowAdjust(name.data(), name.size(), StandardRate(i)), codes[i])
                << name << " entry " << i;
    }
}

TEST_F(CalibrationSheets, OrvikCardsGiveTheirSheetCodes) {
    const SheetCase cases[] = {
        {"Quorvane_Z_Orvik_A_SN171_M4",
         "0 0 3 / 3 2 1 1 0 0 3 3 2 2 / 2 1 1 0 3 3 2 2 1 1 / 0 0 3 3 2 2 1 1 0 0 / "
         "3 3 2 2 1 1 0 0 3 3 / 2"},
        {"Quorvane_Z_OrvikB_SN0275_M16",
         "1 0 3 / 3 2 2 1 1 0 3 3 3 3 / 2 2 1 1 0 3 2 2 1 3 / 0 1 0 0 3 3 2 2 1 1 / "
         "0 0 3 3 2 2 1 1 0 0 / 3"},
        {"Quorvane_Z_OrvikB_SN0286_M16",
         "1 0 0 / 3 3 2 1 1 0 0 3 3 3 / 2 2 1 1 0 3 2 2 1 1 / 0 0 0 3 3 2 2 1 1 0 / "
         "0 3 3 2 2 1 1 0 0 1 / 1"},
        {"Quorvane_Z_OrvikX1_SN368_M16",
         "0 0 3 / 3 2 2 1 1 0 0 3 3 2 / 2 1 1 0 0 3 3 2 2 1 / 1 0 0 3 3 2 2 1 1 0 / "
         "0 3 3 2 2 1 1 0 0 3 / 3"},
        {"Quorvane_Z_OrvikB_SN0316_M16",
         "3 3 3 / 2 2 1 1 0 0 3 3 2 2 / 1 1 0 0 3 3 2 2 1 1 / 0 0 3 3 2 2 1 1 0 0 / "
         "3 3 2 2 1 1 0 0 0 2 / 1"},
        {"Quorvane_Z_OrvikC_SN367_M16",
         "1 1 0 / 0 3 3 2 2 2 1 0 0 0 / 3 2 2 0 0 0 3 2 2 2 / 1 0 0 0 3 2 2 2 1 0 / "
         "0 3 3 2 2 1 1 0 0 3 / 3"},
        {"Quorvane_Z_OrvikC_SN377_M16",
         "2 1 1 / 0 3 3 3 2 2 1 0 0 3 / 3 2 2 1 1 0 0 3 3 2 / 2 1 0 0 0 3 3 2 2 1 / "
         "1 0 0 3 3 2 2 1 1 0 / 0"},
    };
    // Orvik names are compared with the Orvik list only while IsOrvik is 1.
    IsOrvik = 1;
    for (const auto &c : cases) {
        const std::vector<uint8_t> codes = ParseOrvik(c.codes);
        ASSERT_EQ(codes.size(), 44u) << c.name;
        const std::string name = c.name;
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(LookupWindowAdjust(name.data(), name.size(), OrvikRate(i)), codes[i])
                << name << " entry " << i;
    }
}

// Opening a listed card recognises its model so that the lookup compares
// its description with the list it is in.
TEST_F(CalibrationSheets, OpeningAListedCardChoosesItsList) {
    // Each call starts the simulation with no devices, adds the single named device and opens it
    // as card 1, so IsOrvik reflects that open alone.
    const auto opens = [](std::string_view name) {
        sim::Reset();
        sim::AddDevice(sim::Described(std::string(name)));
        Quorvane_GetNumCards();  // sets the product filter
        return Quorvane_Open(1) == STATUS_OK;
    };
    for (size_t i = 0; i < StandardCardCount; ++i) {
        // IsOrvik is set to the other kind first, so the expectation fails unless the open itself
        // changes it.
        IsOrvik = 1;
        ASSERT_TRUE(opens(StandardCards[i].first));
        EXPECT_EQ(IsOrvik, 0) << StandardCards[i].first;
    }
    for (size_t i = 0; i < OrvikCardCount; ++i) {
        IsOrvik = 0;
        ASSERT_TRUE(opens(OrvikCards[i].first));
        EXPECT_EQ(IsOrvik, 1) << OrvikCards[i].first;
    }
}

}  // namespace
