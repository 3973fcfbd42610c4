/*
 * Feeds PCX files built in memory to the decoder and checks that it gives either the exact
 * expected pixels or no frame. A PcxCase describes one picture, and the same case goes to buildPcx
 * for the bytes and to expectedFrame for the answer, so the two cannot drift apart. Later tests
 * write run-length bytes by hand, cut files at each length, or overwrite one or two header fields
 * of a good file. Most calls go straight to detail::decodePcx through decodeOne; one test goes
 * through the public decode.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/codecs.h"
#include "imaging/image.h"
#include "pcx_files.h"

namespace sorvane::imaging {
namespace {

using namespace fixtures;
using fixtures::PrintTo;

// The files come from pcx_files.h.
std::optional<Frame> decodeOne(ByteView bytes) {
    // Calls the PCX decoder directly, so a failure here cannot come from the format recognition
    // that decode does first.
    return decodeOneFrame(detail::decodePcx, bytes);
}

// ---- every layout, pixel for pixel -------------------------------------------------------------

class PcxVariant : public testing::TestWithParam<PcxCase> {};

// The ASSERT has to come before the dereference: without a frame, *frame would be undefined
// behaviour instead of a plain test failure.
TEST_P(PcxVariant, DecodesPixelForPixel) {
    const PcxCase& c = GetParam();
    const auto frame = decodeOne(buildPcx(c));
    ASSERT_TRUE(frame.has_value());
    EXPECT_TRUE(samePixels(*frame, expectedFrame(c)));
}

// An entry names only the fields it changes; designated initialisers must keep the order in which
// PcxCase declares them. The odd sizes aim at row ends: at 1 bit, 17 pixels fill two bytes and a
// single bit of a third. A width of 64 is one more than the longest run, so even a row of one
// colour needs two runs.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PcxVariant,
    testing::Values(
        PcxCase{.desc = "8 bit, VGA palette", .vgaPalette = true},
        PcxCase{.desc = "8 bit 5x3, VGA palette", .width = 5, .height = 3, .vgaPalette = true},
        PcxCase{.desc = "8 bit without a palette: grey ramp"},
        PcxCase{.desc = "8 bit, palette marker missing: grey ramp",
                .vgaPalette = true,
                .vgaMarker = 0x0B},
        PcxCase{.desc = "24 bit in three planes 5x3", .planes = 3, .width = 5, .height = 3},
        PcxCase{.desc = "24 bit in three planes 7x4", .planes = 3},
        PcxCase{.desc = "32 bit in four planes", .planes = 4},
        PcxCase{.desc = "1 bit monochrome", .bits = 1},
        PcxCase{.desc = "1 bit monochrome 17 wide", .bits = 1, .width = 17, .height = 2},
        PcxCase{.desc = "1 bit in four planes, header palette", .bits = 1, .planes = 4},
        PcxCase{
            .desc = "1 bit in four planes 19x5", .bits = 1, .planes = 4, .width = 19, .height = 5},
        PcxCase{.desc = "1 bit in two planes", .bits = 1, .planes = 2},
        PcxCase{.desc = "2 bit in one plane", .bits = 2},
        PcxCase{.desc = "2 bit in two planes", .bits = 2, .planes = 2},
        PcxCase{.desc = "4 bit in one plane", .bits = 4, .width = 5, .height = 3},
        PcxCase{.desc = "window away from the origin", .xMin = 10, .yMin = 20, .vgaPalette = true},
        PcxCase{.desc = "lines longer than the picture needs", .planes = 3, .extraBytesPerLine = 3},
        PcxCase{.desc = "runs cross scanline ends, 8 bit",
                .width = 5,
                .height = 3,
                .runsCrossLines = true},
        PcxCase{.desc = "runs cross scanline ends, four planes",
                .bits = 1,
                .planes = 4,
                .runsCrossLines = true},
        PcxCase{.desc = "64 wide (runs longer than 63)", .planes = 3, .width = 64, .height = 2}));

// A byte with its top two bits set holds a count in its low six: 0xFF is 63, 0xC0 is 0 and 0xE5 is
// 37, which add up to the 100 pixels.
TEST(PcxDecode, LongRunsAndZeroRunsAreRead) {
    // 100 x 1 grey: a run of 63, a run of 0 (nothing), then a run of 37.
    PcxCase c{.desc = "", .width = 100, .height = 1};
    Bytes file = header(c);
    file.insert(file.end(), {0xFF, 0x20, 0xC0, 0x99, 0xE5, 0x40});
    const auto frame = decodeOne(file);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->pixel(62, 0)[0], 0x20);
    // Pixel 63 is the first after the empty run. Had that run produced even one byte, 0x99 would
    // show up here.
    EXPECT_EQ(frame->pixel(63, 0)[0], 0x40);
    EXPECT_EQ(frame->pixel(99, 0)[0], 0x40);
}

// The picture needs 4 x 2 = 8 bytes and the run offers 63. The last pixel, (3, 1), must still be
// filled and the other 55 bytes dropped, without the file being refused.
TEST(PcxDecode, RunPastTheLastLineIsDropped) {
    PcxCase c{.desc = "", .width = 4, .height = 2};
    Bytes file = header(c);
    file.insert(file.end(), {0xFF, 0x33});  // 63 bytes for 8
    const auto frame = decodeOne(file);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->pixel(3, 1)[0], 0x33);
}

// Goes through decode, so the header must also pass recognition before the PCX decoder sees it.
TEST(PcxDecode, RecognisedThroughDecode) {
    for (const PcxCase& c :
         {PcxCase{.desc = "", .vgaPalette = true}, PcxCase{.desc = "", .planes = 3}}) {
        const auto image = decode(buildPcx(c));
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(samePixels(image->frames.front(), expectedFrame(c)));
    }
}

// ---- hostile input ---------------------------------------------------------------------------

TEST(PcxHostile, ShortBodyGivesNothing) {
    for (const PcxCase& c : {PcxCase{.desc = "grey"}, PcxCase{.desc = "rgb", .planes = 3},
                             PcxCase{.desc = "ega", .bits = 1, .planes = 4},
                             PcxCase{.desc = "one stream", .runsCrossLines = true}}) {
        const Bytes file = buildPcx(c);
        // The bound leaves out the full size, so each length tried is a true prefix. None of these
        // files ends in a palette, so losing even the last byte leaves the body incomplete.
        for (std::size_t cut = 0; cut < file.size(); ++cut) {
            EXPECT_FALSE(decodeOne(ByteView(file).first(cut)).has_value())
                << c.desc << " cut at " << cut;
        }
    }
}

TEST(PcxHostile, CutPaletteFallsBackToGrey) {
    PcxCase c{.desc = "", .vgaPalette = true};
    const Bytes file = buildPcx(c);
    // The VGA palette at the end takes 769 bytes: one marker byte and 256 entries of three bytes.
    const std::size_t bodyEnd = file.size() - 769;
    // The flag is cleared only after the file is built: the file keeps its palette, while the
    // expected frame is the grey ramp.
    c.vgaPalette = false;
    const Frame grey = expectedFrame(c);
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const auto frame = decodeOne(ByteView(file).first(cut));
        // From bodyEnd on, the pixels are complete but the palette still lacks at least one byte,
        // so a frame must appear and be grey.
        ASSERT_EQ(frame.has_value(), cut >= bodyEnd) << cut;
        if (frame) {
            EXPECT_TRUE(samePixels(*frame, grey));
        }
    }
}

// The well-formed base for the field tests. Changing one thing at a time in it ties a refusal to
// that change.
Bytes validPcx() {
    return buildPcx(PcxCase{.desc = ""});
}

// Overwrites the two-byte maxima at offsets 8 and 10. They are inclusive, so with minima of 0 a
// picture is one larger each way: window(8191, 8191) is 8192 x 8192.
Bytes window(std::uint32_t xMax, std::uint32_t yMax) {
    return withField(withField(validPcx(), 8, xMax, 2), 10, yMax, 2);
}

// Sets the bits per pixel at offset 3 and the plane count at offset 65, one byte each, to form
// pairs that the decoder has to refuse.
Bytes layout(std::uint8_t bits, std::uint8_t planes) {
    return withField(withField(validPcx(), 3, bits, 1), 65, planes, 1);
}

class PcxHostileField : public testing::TestWithParam<HostileCase> {};

TEST_P(PcxHostileField, GivesNothingWithoutAllocating) {
    expectHostileFile(detail::decodePcx, GetParam());
}

// The 8192 x 8192 case needs exactly the 256 MiB that the pixel budget allows, so its size alone
// is no ground for refusal; the tiny body has to be. The minimum of 9 lies beyond the far edge of
// the small base picture, which turns the window inside out. The 127-byte file is one byte short
// of a whole header.
INSTANTIATE_TEST_SUITE_P(
    Fields, PcxHostileField,
    testing::Values(
        HostileCase{"empty", {}},
        HostileCase{"header only", header(PcxCase{.desc = "", .width = 1, .height = 1})},
        HostileCase{"127 bytes", firstBytes(validPcx(), 127)},
        HostileCase{"65536 x 65536", withField(window(65535, 65535), 66, 65535, 2)},
        HostileCase{"8192 x 8192 with a tiny body", withField(window(8191, 8191), 66, 8192, 2)},
        HostileCase{"32768 x 1 in four planes with a tiny body",
                    withField(withField(window(32767, 0), 66, 32768, 2), 65, 4, 1)},
        HostileCase{"x max below x min", withField(validPcx(), 4, 9, 2)},
        HostileCase{"y max below y min", withField(validPcx(), 6, 9, 2)},
        HostileCase{"bytes per line 0", withField(validPcx(), 66, 0, 2)},
        HostileCase{"bytes per line shorter than a row", withField(validPcx(), 66, 6, 2)},
        HostileCase{"8 bits in two planes", layout(8, 2)},
        HostileCase{"8 bits in no plane", layout(8, 0)},
        HostileCase{"24 bits in one plane", layout(24, 1)},
        HostileCase{"16 bits in one plane", layout(16, 1)},
        HostileCase{"1 bit in five planes", layout(1, 5)},
        HostileCase{"4 bits in two planes", layout(4, 2)}, HostileCase{"0 bits", layout(0, 1)},
        HostileCase{"not run-length coded", withField(validPcx(), 2, 0, 1)},
        HostileCase{"wrong manufacturer", withField(validPcx(), 0, 0x0B, 1)}));

}  // namespace
}  // namespace sorvane::imaging
