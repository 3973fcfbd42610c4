/*
 * Checks the two decisions made before pixels are decoded: which format a file has, judged by its
 * first bytes, and whether a picture of a given size may be allocated. Tables pair signatures with
 * the expected Format, or with nullopt where a near miss must be turned down. The size tests cover
 * both PixelBudget, which keeps a running total across calls, and mayAllocateFrame, which judges
 * one size on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"
#include "imaging/image.h"

namespace sorvane::imaging {
namespace {

using fixtures::PrintTo;

// An expected value of nullopt means that the bytes must not be taken for a known format.
struct RecogniseCase {
    const char* desc;
    Bytes head;
    std::optional<Format> expected;
};

class Recognise : public testing::TestWithParam<RecogniseCase> {};

TEST_P(Recognise, ReadsOnlyTheFirstEightBytes) {
    EXPECT_EQ(recognise(GetParam().head), GetParam().expected);
}

// The near misses differ from a good header in one place. In the icon with 256 images the count is
// stored low byte first as 0, 1, so testing only the low byte would wrongly find it empty. A
// one-bit PCX passes with version 3 but not with 5, while an eight-bit one passes with 5, so
// version and depth have to be judged together.
INSTANTIATE_TEST_SUITE_P(
    Signatures, Recognise,
    testing::Values(
        RecogniseCase{"bmp", {'B', 'M', 0, 0, 0, 0, 0, 0}, Format::Bmp},
        RecogniseCase{"bmp with only seven bytes", {'B', 'M', 0, 0, 0, 0, 0}, std::nullopt},
        RecogniseCase{"jpeg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, Format::Jpeg},
        RecogniseCase{"png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, Format::Png},
        RecogniseCase{"gif87a", {'G', 'I', 'F', '8', '7', 'a', 0, 0}, Format::Gif},
        RecogniseCase{"gif89a", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, Format::Gif},
        RecogniseCase{"gif88a is no gif", {'G', 'I', 'F', '8', '8', 'a', 0, 0}, std::nullopt},
        RecogniseCase{"ico", {0, 0, 1, 0, 1, 0, 0, 0}, Format::Ico},
        RecogniseCase{"ico counting 256 images", {0, 0, 1, 0, 0, 1, 0, 0}, Format::Ico},
        RecogniseCase{"ico without images", {0, 0, 1, 0, 0, 0, 0, 0}, std::nullopt},
        RecogniseCase{"cur", {0, 0, 2, 0, 2, 0, 0, 0}, Format::Cur},
        RecogniseCase{"cur without images", {0, 0, 2, 0, 0, 0, 0, 0}, std::nullopt},
        RecogniseCase{"pcx version 5, 8 bits", {0x0A, 5, 1, 8, 0, 0, 0, 0}, Format::Pcx},
        RecogniseCase{"pcx version 0, 8 bits", {0x0A, 0, 1, 8, 0, 0, 0, 0}, Format::Pcx},
        RecogniseCase{"pcx version 6 is unknown", {0x0A, 6, 1, 8, 0, 0, 0, 0}, std::nullopt},
        RecogniseCase{"pcx 1 bit, version 3", {0x0A, 3, 1, 1, 0, 0, 0, 0}, Format::Pcx},
        RecogniseCase{"pcx 1 bit, version 5", {0x0A, 5, 1, 1, 0, 0, 0, 0}, std::nullopt},
        RecogniseCase{"pcx without run-length coding", {0x0A, 5, 0, 8, 0, 0, 0, 0}, std::nullopt},
        RecogniseCase{"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o'}, std::nullopt},
        RecogniseCase{"empty", {}, std::nullopt}));

TEST(Decode, UnrecognisedBytesGiveNoImage) {
    const std::string text = "just a text file, not a picture";
    EXPECT_FALSE(decode(Bytes(text.begin(), text.end())).has_value());
    EXPECT_FALSE(decode(Bytes{}).has_value());
}

// The order matters, because one budget serves all the calls. The refused requests must charge
// nothing, or the exact fit below would fail: 40960 + 8192 * 8187 = 67108864 pixels, which at four
// bytes each is the full 256 MiB.
TEST(PixelBudget, RefusesEmptyAndOverBudget) {
    PixelBudget budget;
    EXPECT_FALSE(budget.take(0, 5));
    EXPECT_FALSE(budget.take(5, 0));
    EXPECT_FALSE(budget.take(8193, 8192));
    EXPECT_TRUE(budget.take(40960, 1));        // a long strip: sides have no limit of their own
    EXPECT_TRUE(budget.take(8192, 8192 - 5));  // the rest, exactly
    EXPECT_EQ(budget.remaining(), 0u);
    EXPECT_FALSE(budget.take(1, 1));
}

// The sides are 64 bits wide so that a case can hold values whose product no longer fits in 64
// bits.
struct AllowCase {
    const char* desc;
    std::uint64_t width;
    std::uint64_t height;
    bool allowed;
};

class MayAllocateFrame : public testing::TestWithParam<AllowCase> {};

TEST_P(MayAllocateFrame, OnlyThePixelBytesCount) {
    EXPECT_EQ(mayAllocateFrame(GetParam().width, GetParam().height), GetParam().allowed);
}

// The limit of 2^28 bytes at four bytes a pixel allows 2^26 pixels, in whatever shape. 2^32 x 2^32
// multiplies to 2^64, which wraps to 0, so a check that simply multiplied would see a tiny
// picture.
INSTANTIATE_TEST_SUITE_P(
    Sizes, MayAllocateFrame,
    testing::Values(AllowCase{"exactly 256 MiB", 8192, 8192, true},
                    AllowCase{"one row more", 8192, 8193, false},
                    AllowCase{"40000 x 1", 40000, 1, true}, AllowCase{"1 x 40000", 1, 40000, true},
                    AllowCase{"2^26 x 1, the widest strip", std::uint64_t{1} << 26, 1, true},
                    AllowCase{"2^26 + 1 x 1", (std::uint64_t{1} << 26) + 1, 1, false},
                    AllowCase{"sides whose product wraps around 2^64", std::uint64_t{1} << 32,
                              std::uint64_t{1} << 32, false},
                    AllowCase{"zero width", 0, 1, false}, AllowCase{"zero height", 1, 0, false}));

}  // namespace
}  // namespace sorvane::imaging
