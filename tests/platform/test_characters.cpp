/*
 * Checks text functions that work on raw UTF-8 bytes: cutting text into the characters a reader
 * sees, taking a label from a file name, switching case, validating and printing names. Tables
 * pair inputs with expected results, and malformed sequences are spelled as byte escapes next to
 * good ones. Two tests go beyond tables: one feeds seeded random bytes to the splitter and checks
 * properties of the result, the other walks the Unicode range and toggles each code point twice.
 * The tests share no state, but the locale test changes settings of the whole process and puts
 * them back.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utf8.h>

#include <clocale>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/characters.h"

namespace sorvane {
namespace {

using Pieces = std::vector<std::string>;

// One row of the splitting table: the input and the pieces it must give, in order. A failure shows
// desc, since the text may hold bytes that do not print.
struct SplitCase {
    const char* desc;
    std::string text;
    Pieces expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SplitCase. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.desc;
}

// Holds nothing itself; it ties the parameter type to the TEST_P below and to the suite of values
// that feeds it.
class Split : public testing::TestWithParam<SplitCase> {};

// Whole vectors are compared, so a wrong cut, a lost byte and a changed order all fail.
TEST_P(Split, CutsIntoDisplayCharacters) {
    EXPECT_EQ(splitCharacters(GetParam().text), GetParam().expected);
}

// Some literals are split in two because a hex escape takes in every hex digit that follows:
// "\xADa" would be one number, not the byte AD and the letter a. Malformed input is cut into
// single bytes: E4 B8 at the end of a text lacks its third byte and gives {E4} and {B8}. A good
// neighbour survives, as in C3 C3 A9, which gives {C3} and {C3 A9}.
INSTANTIATE_TEST_SUITE_P(
    Texts, Split,
    testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"ascii", "aB3x", {"a", "B", "3", "x"}},
        SplitCase{"two-byte", "\xC3\xA9z", {"\xC3\xA9", "z"}},
        SplitCase{"three-byte",
                  "\xE4\xB8\xAD"
                  "a",
                  {"\xE4\xB8\xAD", "a"}},
        SplitCase{"four-byte", "\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},
        SplitCase{"CR LF is one", "a\r\nb", {"a", "\r\n", "b"}},
        SplitCase{"lone CR", "\ra", {"\r", "a"}},
        SplitCase{"stray continuation",
                  "\x80"
                  "a",
                  {"\x80", "a"}},
        SplitCase{"lead cut short by the end", "a\xE4\xB8", {"a", "\xE4", "\xB8"}},
        SplitCase{"lead cut short by ascii",
                  "\xE4"
                  "a",
                  {"\xE4", "a"}},
        SplitCase{"last byte stands alone", "a\xC3", {"a", "\xC3"}},
        SplitCase{"C0 and C1 are not leads", "\xC0\x80", {"\xC0", "\x80"}},
        SplitCase{"F5 is not a lead", "\xF5\x80", {"\xF5", "\x80"}},
        SplitCase{"lead followed by a lead", "\xC3\xC3\xA9", {"\xC3", "\xC3\xA9"}},
        // Characters as a reader sees them.
        SplitCase{"A with a combining ring is one",
                  "A\xCC\x8A"
                  "b",
                  {"A\xCC\x8A", "b"}},
        SplitCase{"two combining marks stay with their letter",
                  "e\xCC\x81\xCC\xA3"
                  "x",
                  {"e\xCC\x81\xCC\xA3", "x"}},
        SplitCase{"a combining mark with nothing before it stands alone",
                  "\xCC\x8A"
                  "a",
                  {"\xCC\x8A", "a"}},
        SplitCase{"a combining mark does not join a byte that is no UTF-8",
                  "\xFF\xCC\x8A",
                  {"\xFF", "\xCC\x8A"}},
        SplitCase{"a combining mark does not join a line end", "\r\xCC\x8A", {"\r", "\xCC\x8A"}},
        SplitCase{"LF CR is two", "\n\r", {"\n", "\r"}},
        SplitCase{"a flag of two regional indicators is one",
                  "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                  "1",
                  {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "1"}},
        SplitCase{"an emoji joined by ZWJ is one",
                  "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB",
                  {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"}},
        SplitCase{"Hangul jamo make one syllable",
                  "\xE1\x84\x80\xE1\x85\xA1",
                  {"\xE1\x84\x80\xE1\x85\xA1"}},
        // Sequences of the right shape that are still not UTF-8: byte by byte.
        SplitCase{"overlong", "\xE0\x80\x80", {"\xE0", "\x80", "\x80"}},
        SplitCase{"surrogate", "\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},
        SplitCase{"past U+10FFFF", "\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}}));

// Adds nothing between the pieces, so comparing the result with the input shows a lost, added or
// moved byte.
std::string joined(const Pieces& pieces) {
    std::string text;
    for (const auto& piece : pieces) {
        text += piece;
    }
    return text;
}

// Checks two properties in place of fixed answers: the pieces joined give the input, and splitting
// a piece again gives just that piece. The first catches lost bytes, the second a cut that was
// missed.
TEST(SplitProperty, AnyBytesJoinBackAndEachPieceIsWhole) {
    // Random texts from fragments that meet every rule: ASCII, line ends, leads and continuation
    // bytes alone, whole sequences, combining marks, joiners and regional indicators.
    const std::vector<std::string> fragments = {"a",
                                                "Z",
                                                "_",
                                                "\r",
                                                "\n",
                                                "\x80",
                                                "\xBF",
                                                "\xC3",
                                                "\xE4",
                                                "\xF0",
                                                "\xF4",
                                                "\xFF",
                                                "\xC0",
                                                "\xED\xA0",
                                                "\xC3\xA9",
                                                "\xE4\xB8\xAD",
                                                "\xF0\x9F\x98\x80",
                                                "\xCC\x8A",
                                                "\xE2\x80\x8D",
                                                "\xF0\x9F\x87\xA9",
                                                "\xE1\x84\x80",
                                                "\xE1\x85\xA1",
                                                "\xEF\xBB\xBF"};
    // The fixed seed makes the run repeatable: the same standard library draws the same texts each
    // time.
    std::mt19937 random(20240611);
    // Both ends of the distribution are inclusive, hence size() - 1; size() would index past the
    // last fragment.
    std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
    std::uniform_int_distribution<int> count(0, 24);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int n = count(random); n > 0; --n) {
            // Rounds 0, 3, 6 and so on, 1000 of the 3000, use raw bytes, which are mostly
            // malformed. The other 2000 join fragments, which meet the combining and joining rules
            // far more often than random bytes would.
            text += round % 3 == 0 ? std::string(1, static_cast<char>(byte(random)))
                                   : fragments[pick(random)];
        }
        const Pieces pieces = splitCharacters(text);
        ASSERT_EQ(joined(pieces), text) << testing::PrintToString(text);
        for (const auto& piece : pieces) {
            // No piece is empty, and none would be cut further on its own.
            ASSERT_EQ(splitCharacters(piece), Pieces{piece}) << testing::PrintToString(text);
        }
    }
}

// An underscore wins over a dot: a.b_c.png stops at the first "_" and gives a.b. Without one only
// the last dot counts, so a.b.png gives a.b too. A dot at position 0 starts no extension, which is
// why .png stays whole while .hidden.png gives .hidden. An underscore at position 0 does cut, so
// _0001.png has an empty label.
TEST(LabelFromName, TakesTheBytesBeforeTheFirstUnderscoreOrTheExtension) {
    const struct {
        const char* name;
        const char* label;
    } cases[] = {{"aB3x_0001.png", "aB3x"},
                 {"_0001.png", ""},
                 {"Q7.bmp", "Q7"},  // no "_": the name without its extension
                 {"Q7x.png", "Q7x"},
                 {"a.b.png", "a.b"},
                 {"noext", "noext"},
                 {".png", ".png"},  // only an extension: kept whole
                 {".hidden.png", ".hidden"},
                 {"a.b_c.png", "a.b"},
                 {"\xE4\xB8\xAD.png", "\xE4\xB8\xAD"},
                 {"a_b_c.png", "a"},
                 {"\xE4\xB8\xAD_1.png", "\xE4\xB8\xAD"},
                 {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(labelFromName(c.name), c.label) << c.name;
    }
}

// Apart from titlecase letters, a character toggles only if its partner maps back. µ (U+00B5) has
// the upper case U+039C, whose lower case is U+03BC, so the answer is nullopt. Only the first code
// point changes: in A with a ring the mark's bytes CC 8A are kept.
TEST(ToggledCase, SwitchesTheFirstCodePointByItsSimpleMapping) {
    const struct {
        const char* character;
        std::optional<std::string> toggled;
    } cases[] = {
        {"a", "A"},
        {"A", "a"},
        {"i", "I"},
        {"I", "i"},
        {"\xC3\xA9", "\xC3\x89"},  // é -> É
        {"\xC3\x89", "\xC3\xA9"},
        {"\xD0\xB4", "\xD0\x94"},  // д -> Д
        {"\xD0\x94", "\xD0\xB4"},
        {"\xCE\xA9", "\xCF\x89"},                  // Ω -> ω
        {"\xC7\x84", "\xC7\x86"},                  // Ǆ -> ǆ
        {"\xC7\x85", "\xC7\x86"},                  // titlecase ǅ -> ǆ
        {"\xC7\x86", "\xC7\x84"},                  // ǆ -> Ǆ
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond the BMP
        {"A\xCC\x8A", "a\xCC\x8A"},                // the ring stays
        {"a\xCC\x8A\xCC\xA3", "A\xCC\x8A\xCC\xA3"},
        // No one-to-one partner that maps back.
        {"\xC3\x9F", std::nullopt},      // ß: its upper case is two letters
        {"\xE1\xBA\x9E", std::nullopt},  // ẞ
        {"\xC4\xB0", std::nullopt},      // İ
        {"\xC4\xB1", std::nullopt},      // ı
        {"\xC5\xBF", std::nullopt},      // ſ
        {"\xC2\xB5", std::nullopt},      // µ
        {"\xCF\x82", std::nullopt},      // final ς
        {"\xE2\x84\xAA", std::nullopt},  // Kelvin sign
        {"\xE2\x84\xA6", std::nullopt},  // Ohm sign
        {"7", std::nullopt},
        {"\xE4\xB8\xAD", std::nullopt},  // 中
        {"\xEF\xBC\x91", std::nullopt},  // full-width 1
        {"\xCC\x8A", std::nullopt},      // a mark alone
        {"\r\n", std::nullopt},
        {"", std::nullopt},
        {"\xFF", std::nullopt},
        {"\xC3", std::nullopt},
        {"\xED\xA0\x80", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toggledCase(c.character), c.toggled) << testing::PrintToString(c.character);
    }
}

// Titlecase letters are left out because they do not come back: U+01C5 goes to U+01C6, and that
// goes on to U+01C4.
TEST(ToggledCase, TogglingTwiceGivesBackEveryCodePointButTitlecase) {
    std::size_t toggled = 0;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates have no UTF-8 encoding, so there is no valid text to build for them.
        if (U_IS_SURROGATE(c)) {
            continue;
        }
        std::uint8_t bytes[U8_MAX_LENGTH];
        std::size_t length = 0;
        // The macro writes the sequence at bytes[length] and moves length on. It checks no bounds,
        // but U8_MAX_LENGTH is the longest sequence, so starting at 0 there is room.
        U8_APPEND_UNSAFE(bytes, length, c);
        const std::string character(reinterpret_cast<const char*>(bytes), length);
        const auto once = toggledCase(character);
        if (once && !u_istitle(c)) {
            ++toggled;
            ASSERT_EQ(toggledCase(*once), character) << "U+" << std::hex << c;
        }
    }
    // Without this, a toggledCase that gave nullopt for everything would pass, since the loop
    // checks only code points that toggle.
    EXPECT_GT(toggled, 2000u);  // the cased scripts, not just ASCII
}

TEST(ToggledCase, IgnoresTheLocale) {
    // Turkish rules would make "i" a dotted "İ" and "I" a dotless "ı".
    const std::string icuDefault = uloc_getDefault();
    // ICU functions return at once if the status passed in is already a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault("tr_TR", &status);
    // A null second argument only asks for the current locale. The answer is copied because a
    // later setlocale call may overwrite the buffer it points to.
    const std::string processLocale = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "tr_TR.UTF-8");  // where the system has it
    // EXPECT and not ASSERT, which would return before the lines that restore both locales for the
    // tests that follow.
    EXPECT_EQ(toggledCase("i"), "I");
    EXPECT_EQ(toggledCase("I"), "i");
    std::setlocale(LC_ALL, processLocale.c_str());
    uloc_setDefault(icuDefault.c_str(), &status);
}

// In é both bytes, C3 and A9, lie above 0x7F and stay, so UTF-8 between the letters is kept whole.
TEST(CaseChange, OnlyAsciiLettersChange) {
    EXPECT_EQ(toUpper("aB3x\xC3\xA9z"), "AB3X\xC3\xA9Z");
    EXPECT_EQ(toLower("AB3X\xC3\x89Z"), "ab3x\xC3\x89z");
    EXPECT_EQ(toLower("0123456789ABCDEF"), "0123456789abcdef");
    EXPECT_EQ(toUpper(""), "");
    // bytes around the letter ranges stay put
    EXPECT_EQ(toUpper("@[`{"), "@[`{");
    // @ is 0x40, just before A, and [ is 0x5B, just after Z. A range one too wide at its start
    // would turn @ into 0x40 + 0x20 = 0x60, the grave accent.
    EXPECT_EQ(toLower("@[`{"), "@[`{");
}

// True needs at least one byte and ASCII capitals alone: a digit spoils A1, and É fails because
// its bytes C3 89 are outside A to Z.
TEST(CaseChange, IsAllUpper) {
    EXPECT_TRUE(isAllUpper("A"));
    EXPECT_TRUE(isAllUpper("ABZ"));
    EXPECT_FALSE(isAllUpper(""));
    EXPECT_FALSE(isAllUpper("a"));
    EXPECT_FALSE(isAllUpper("A1"));
    EXPECT_FALSE(isAllUpper("3"));
    EXPECT_FALSE(isAllUpper("\xC3\x89"));
}

// Rows sit on both sides of the limits. ED 9F BF is U+D7FF and passes, while ED A0 80 would be the
// surrogate U+D800. F4 8F BF BF is U+10FFFF, while F4 90 80 80 would be U+110000. E0 80 AF would
// spell U+002F in three bytes where one is enough.
TEST(Utf8, OnlyWellFormedSequencesPass) {
    const struct {
        const char* desc;
        // A std::string because one text holds a NUL; as a C string it would end after the a.
        std::string text;
        bool valid;
    } cases[] = {
        {"empty", "", true},
        {"ASCII with NUL", std::string("a\0b", 3), true},
        {"two bytes", "\xc3\xa9", true},
        {"three bytes", "\xe2\x82\xac", true},
        {"four bytes", "\xf0\x9f\x98\x80", true},
        {"last before surrogates", "\xed\x9f\xbf", true},
        {"first after surrogates", "\xee\x80\x80", true},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
        {"lone continuation", "\x80", false},
        {"C0 overlong", "\xc0\xaf", false},
        {"C1 overlong", "\xc1\xbf", false},
        {"three-byte overlong", "\xe0\x80\xaf", false},
        {"four-byte overlong", "\xf0\x8f\xbf\xbf", false},
        {"high surrogate", "\xed\xa0\x80", false},
        {"low surrogate", "\xed\xbf\xbf", false},
        {"past U+10FFFF", "\xf4\x90\x80\x80", false},
        {"F5 lead", "\xf5\x80\x80\x80", false},
        {"FF", "\xff", false},
        {"cut at the end", "a\xe2\x82", false},
        {"bad continuation", "\xe2\x28\xa1", false},
        {"ASCII after a lead", "\xc3(", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.desc;
    }
}

// Control characters and bytes that are not UTF-8 become a backslash, an x and two hex digits, so
// a line feed cannot break the line. Valid sequences such as é are kept as they are.
TEST(PrintableName, KeepsOneLineAndShowsEveryByte) {
    const struct {
        std::string name;
        std::string printed;
    } cases[] = {
        {"aB_é😀.bmp", "aB_é😀.bmp"},
        {"a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},
        {"\xff\xc0\xaf", "\\xff\\xc0\\xaf"},
        {"a\\x41", "a\\\\x41"},  // a backslash of the name cannot pass for an escape
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printableName(c.name), c.printed) << c.printed;
    }
}

}  // namespace
}  // namespace sorvane
