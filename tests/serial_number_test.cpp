// Serial numbers cut out of card descriptions: the text edits and the
// conversion directly, then the export on simulated cards.
#include <climits>
#include <string>

#include "card/serial_number.h"
#include "tests/fixture.h"

namespace {

// One row of EDIT_CASES: a card description, the text EditSerialText must cut out of it, and the
// number SerialFromDescription must make of that same description.
struct EditCase {
    const char *description;
    const char *edited;
    int32_t serial;
};

// The rows show the rules: only an upper-case "SN" is a marker, so "Quorvane_sn5_SN7" gives 7 and
// "Quorvane_E_sn224_M2" falls back to dropping the first character. At most two leading zeros are
// dropped, so "000512" leaves "0512". The result is the cut text converted by the rules of
// CONVERSION_CASES, for example "$1F" gives 31, and a text that ends in a blank is refused.
const EditCase EDIT_CASES[] = {
    // descriptions of listed cards
    {"Quorvane_E_SN00224_M2", "224", 224},
    {"Quorvane_Z_OrvikB_SN0243_M16", "243", 243},
    {"Quorvane_B2_SN00102", "102", 102},
    {"Quorvane_Z_Keldo_SN0900_M8", "900", 900},
    {"Quorvane_E_SN417_M8", "417", 417},
    // without a marker only the first character goes
    {"X42", "42", 42},
    {"7", "", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E", "uorvane", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E_sn224_M2", "uorvane224_M2", SERIAL_NOT_A_NUMBER},
    // the first marker counts, and the first underscore after it
    {"Quorvane_SN5_SN7", "5", 5},
    {"Quorvane_sn5_SN7", "7", 7},
    {"Quorvane_E_SN12_M2_X", "12", 12},
    {"Quorvane_E_SN_M2", "", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E_SN", "", SERIAL_NOT_A_NUMBER},
    {"SN", "", SERIAL_NOT_A_NUMBER},
    // five characters from the underscore, fewer at the end
    {"Quorvane_E_SN224_M1234", "2244", 2244},
    {"Quorvane_E_SN224_M", "224", 224},
    // at most two leading zeros
    {"Quorvane_E_SN0_M2", "", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E_SN00_M2", "", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E_SN000_M2", "0", 0},
    {"Quorvane_E_SN000512_M2", "0512", 512},
    // blanks, signs and bases after the marker
    {"Quorvane_E_SN 224_M2", " 224", 224},
    {"Quorvane_E_SN\t224_M2", "\t224", 224},
    {"Quorvane_E_SN 224 ", " 224 ", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E_SN224 ", "224 ", SERIAL_NOT_A_NUMBER},
    {"Quorvane_E_SN$1F_M2", "$1F", 31},
    {"Quorvane_E_SN0x1F_M2", "x1F", 31},
    {"Quorvane_E_SN-12_M2", "-12", -12},
    {"Quorvane_E_SNABC_M2", "ABC", SERIAL_NOT_A_NUMBER},
    // wrap-around to 32 bits
    {"Quorvane_E_SN4294967297_M2", "4294967297", 1},
    {"Quorvane_E_SN2147483648_M2", "2147483648", INT32_MIN},
};

// Both functions are checked on each description, and the description is streamed into each
// failure so that the failing row is named.
TEST(SerialText, EditsAndConvertsDescriptions) {
    for (const EditCase &c : EDIT_CASES) {
        EXPECT_EQ(EditSerialText(c.description), c.edited) << c.description;
        EXPECT_EQ(SerialFromDescription(c.description), c.serial) << c.description;
    }
}

// An empty description gives 0, while "SN" alone gives SERIAL_NOT_A_NUMBER, so the empty case is
// kept apart from the table.
TEST(SerialText, EmptyDescriptionIsZero) { EXPECT_EQ(SerialFromDescription(""), 0); }

// One row of CONVERSION_CASES: the text, whether ConvertSerialText accepts it, and the value it
// must store when it does.
struct ConversionCase {
    const char *text;
    bool number;
    int32_t value;
};

// Accepted: leading blanks or tabs (a newline is refused), at most one sign, then at most one
// prefix ($, x or 0x for hex, % for binary, & for octal), then digits to the very end. The stored
// value is the low 32 bits, signed. For example, 2^63 - 1 has all 32 low bits set and gives -1,
// and "-$FFFFFFFFFFFFFFFF" is -(2^64 - 1), which is 1 modulo 2^32.
const ConversionCase CONVERSION_CASES[] = {
    {"0", true, 0},
    {"007", true, 7},
    {" \t 12", true, 12},
    {"+12", true, 12},
    {"-12", true, -12},
    {"-0", true, 0},
    {"0000000000000000000000000000001", true, 1},
    // base prefixes, after the sign
    {"$1F", true, 31},
    {"x1f", true, 31},
    {"X1F", true, 31},
    {"0x1F", true, 31},
    {"0X1f", true, 31},
    {"-$10", true, -16},
    {"+0x10", true, 16},
    {"%101", true, 5},
    {"&17", true, 15},
    // not numbers
    {"", false, 0},
    {" ", false, 0},
    {"-", false, 0},
    {"+", false, 0},
    {"$", false, 0},
    {"0x", false, 0},
    {"%", false, 0},
    {"%2", false, 0},
    {"&8", false, 0},
    {"$G", false, 0},
    {"1F", false, 0},
    {"12a", false, 0},
    {"1 2", false, 0},
    {"12 ", false, 0},
    {"\n12", false, 0},
    {"- 1", false, 0},
    {"--1", false, 0},
    {"+-1", false, 0},
    {"$-1", false, 0},
    {"0$1", false, 0},
    {"1.5", false, 0},
    {"1_2", false, 0},
    // magnitude limits: 2^63 - 1 in decimal (2^63 with "-"), 2^64 - 1 otherwise
    {"9223372036854775807", true, -1},
    {"9223372036854775808", false, 0},
    {"18446744073709551615", false, 0},
    {"-9223372036854775808", true, 0},
    {"-9223372036854775809", false, 0},
    {"$FFFFFFFFFFFFFFFF", true, -1},
    {"-$FFFFFFFFFFFFFFFF", true, 1},
    {"$10000000000000000", false, 0},
    {"%1111111111111111111111111111111111111111111111111111111111111111", true, -1},
    {"%10000000000000000000000000000000000000000000000000000000000000000", false, 0},
    {"&1777777777777777777777", true, -1},
    {"&2000000000000000000000", false, 0},
    // the low 32 bits, signed
    {"4294967295", true, -1},
    {"4294967296", true, 0},
    {"4294967297", true, 1},
    {"2147483647", true, INT32_MAX},
    {"2147483648", true, INT32_MIN},
    {"-2147483648", true, INT32_MIN},
    {"-2147483649", true, INT32_MAX},
    {"$123456789", true, 0x23456789},
};

// The value is preset to 12345 and is compared only for accepted texts, so what a refused
// conversion leaves in it is never tested.
TEST(SerialText, ConvertsWholeTextsOnly) {
    for (const ConversionCase &c : CONVERSION_CASES) {
        int32_t value = 12345;
        EXPECT_EQ(ConvertSerialText(c.text, value), c.number) << '"' << c.text << '"';
        if (c.number) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

class SerialNumber : public SimTest {
protected:
    // A card whose description is these 64 bytes exactly, NUL or not.
    static int AddRawCard(const std::string &bytes, uint64_t detailHandle = 0) {
        // detailHandle is set so the test can say what lies directly after the 64 description
        // bytes, as the next test does.
        sim::Device device = sim::Described(bytes);
        device.detailHandle = detailHandle;
        return sim::AddDevice(device);
    }
};

// Each card's number comes from the description alone: the checks on Open and Write show that no
// card is opened or written to.
TEST_F(SerialNumber, ReadsTheDescriptionOfEachCard) {
    for (const char *description : {"Quorvane_E_SN00224_M2", "Quorvane_Z_OrvikB_SN0243_M16",
                                    "Quorvane_B2_SN00102", "Quorvane_E_SNABC_M2"})
        sim::AddDevice(sim::Described(description, "FT999999"));
    // The enumeration runs first. UnreadableDetailsGiveUnavailable shows that Qvn_SerNum(1) is
    // unavailable before it runs.
    Quorvane_GetNumCards();
    EXPECT_EQ(Qvn_SerNum(1), 224);
    EXPECT_EQ(Qvn_SerNum(2), 243);
    EXPECT_EQ(Qvn_SerNum(3), 102);
    EXPECT_EQ(Qvn_SerNum(4), SERIAL_NOT_A_NUMBER);
    EXPECT_EQ(CountOf(sim::Fn::Open), 0u) << "the card need not be open";
    EXPECT_EQ(CountOf(sim::Fn::Write), 0u);
}

TEST_F(SerialNumber, DescriptionWithoutNulEndsAtSixtyFourCharacters) {
    // 11 + 48 + 5 = 64, so the marker and its digits fill the last five bytes and no NUL follows
    // them.
    const std::string full = "Quorvane_E_" + std::string(64 - 11 - 5, 'Z') + "SN543";
    ASSERT_EQ(full.size(), 64u);
    // The record's next field starts with the character '7'.
    AddRawCard(full, 0x37);
    Quorvane_GetNumCards();
    EXPECT_EQ(Qvn_SerNum(1), 543);
}

TEST_F(SerialNumber, BytesAfterTheFirstNulAreIgnored) {
    // The length 23 is passed because the literal holds a NUL, and a string built from the pointer
    // alone would stop there. The "SN99" after the NUL must not be found.
    AddRawCard(std::string("Quorvane_E_SN42\0SN99_M2", 23));
    Quorvane_GetNumCards();
    EXPECT_EQ(Qvn_SerNum(1), 42);
}

TEST_F(SerialNumber, EmptyDescriptionGivesZero) {
    // Sixty-four NUL bytes make an empty description, which converts to 0 as in
    // EmptyDescriptionIsZero.
    AddRawCard(std::string(64, '\0'));
    SetCardName("");  // only the empty filter matches an empty description
    EXPECT_EQ(Qvn_SerNum(1), 0);
}

TEST_F(SerialNumber, UnreadableDetailsGiveUnavailable) {
    EXPECT_EQ(Qvn_SerNum(1), SERIAL_UNAVAILABLE) << "no device at all";
    AddCard("Quorvane_E_SN00224_M2");
    EXPECT_EQ(Qvn_SerNum(1), SERIAL_UNAVAILABLE) << "no device matches the empty filter";
    Quorvane_GetNumCards();
    // Each number outside 1 to the card count is refused, including 0, negatives, the first number
    // past the only card, and both int32 extremes.
    for (const int32_t card : {0, -1, 2, 10, 11, INT32_MIN, INT32_MAX})
        EXPECT_EQ(Qvn_SerNum(card), SERIAL_UNAVAILABLE) << card;
    // The refused numbers leave no state behind, so the valid card still reads.
    EXPECT_EQ(Qvn_SerNum(1), 224);
}

TEST_F(SerialNumber, DriverFailuresGiveUnavailable) {
    AddCard("Quorvane_E_SN00224_M2");
    Quorvane_GetNumCards();
    // Only the device-list creation fails, and only once.
    sim::FailNext(sim::Fn::CreateDeviceInfoList, 1, FT_IO_ERROR);
    EXPECT_EQ(Qvn_SerNum(1), SERIAL_UNAVAILABLE);
    // The list, the detail read of the enumeration, then the card's own detail read.
    sim::FailCall(sim::CallCount() + 3, FT_IO_ERROR);
    EXPECT_EQ(Qvn_SerNum(1), SERIAL_UNAVAILABLE);
    // The failure is not sticky: the next call, with no fault set, reads the number again.
    EXPECT_EQ(Qvn_SerNum(1), 224);
}

}  // namespace
