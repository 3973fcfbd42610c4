// PNG decoding of every colour type and bit depth, the encoder's round trip, and hostile files.
// Fixtures are written with libpng itself (or chunk by chunk, for files libpng would not write;
// see png_files.h), then read back with our decoder.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <optional>
#include <string>

#include "fixtures.h"
#include "imaging/codecs.h"
#include "imaging/image.h"
#include "png_files.h"

namespace sorvane::imaging {
namespace {

using namespace fixtures;
using fixtures::PrintTo;

// ---- fixtures written with libpng ----------------------------------------------------------

// What our decoder must make of the samples: 8-bit RGBA, 16-bit samples rounded.
std::uint8_t to8(std::uint32_t v, int bitDepth) {
    // Rounds to the nearest value: 255 gives (65025 + 32767) / 65535 = 1, where keeping just the
    // high byte would give 0. The largest intermediate value, 65535 * 255 + 32767, still fits in
    // 32 bits.
    if (bitDepth == 16) {
        return static_cast<std::uint8_t>((v * 255 + 32767) / 65535);
    }
    // The division is exact for depths 1, 2, 4 and 8, because 1, 3, 15 and 255 all divide 255. A
    // 2-bit sample of 2 becomes 510 / 3 = 170.
    return static_cast<std::uint8_t>(v * 255 / ((1u << bitDepth) - 1));
}

// Works out the answer from the samples without using the decoder. Samples are unpacked, one
// 16-bit value per channel with the channels of a pixel side by side, so pixel p starts at p *
// channels whatever the bit depth.
Bytes expectedRgba(const PngLayout& layout, const Samples& samples) {
    const int channels = channelsOf(layout.colorType);
    Bytes out;
    for (std::size_t p = 0; p < std::size_t{layout.width} * layout.height; ++p) {
        const std::uint16_t* s = &samples[p * channels];
        if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
            const png_color& c = layout.palette[s[0]];
            // The alpha list may be shorter than the palette, and entries past its end are opaque.
            // With {9, 0}, index 1 is transparent and index 2 gets 255.
            const std::uint8_t a =
                s[0] < layout.paletteAlpha.size() ? layout.paletteAlpha[s[0]] : 255;
            out.insert(out.end(), {c.red, c.green, c.blue, a});
            // Palette colours are 8-bit already, so they must not go through to8, which would
            // scale them by the depth of the index.
            continue;
        }
        const bool grey = channels <= 2;
        // Grey pixels repeat their one sample in all three colours. Reading s[1] for them would
        // pick up the alpha or the next pixel.
        const std::uint16_t r = s[0], g = grey ? s[0] : s[1], b = grey ? s[0] : s[2];
        std::uint8_t a = 255;
        if (channels == 2 || channels == 4) {
            // Alpha, where there is one, is the last channel: s[1] for grey and s[3] for RGB.
            a = to8(s[channels - 1], layout.bitDepth);
        } else if (layout.transparent) {
            const png_color_16& t = *layout.transparent;
            // The key is compared at the file's own depth, before scaling. At 16 bits, 0x1234 and
            // 0x1235 both become 18, so a comparison after to8 would also make near neighbours of
            // the key transparent.
            const bool match = grey ? r == t.gray : (r == t.red && g == t.green && b == t.blue);
            a = match ? 0 : 255;
        }
        out.insert(out.end(),
                   {to8(r, layout.bitDepth), to8(g, layout.bitDepth), to8(b, layout.bitDepth), a});
    }
    return out;
}

// Values wrap at 256. As 37 is odd, up to 256 entries all differ in red, so a wrong index shows up
// as a wrong colour. Entry 0 is (0, 255, 3) and entry 1 is (37, 244, 8), neither of them black.
std::vector<png_color> makePalette(int entries) {
    std::vector<png_color> palette;
    for (int i = 0; i < entries; ++i) {
        palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                           static_cast<png_byte>(i * 5 + 3)});
    }
    return palette;
}

// The key is given at the image's own bit depth, so for 2-bit grey it lies between 0 and 3. The
// colour fields stay zero, and expectedRgba does not read them for grey.
png_color_16 greyKey(png_uint_16 grey) {
    png_color_16 c{};
    c.gray = grey;
    return c;
}
png_color_16 rgbKey(png_uint_16 r, png_uint_16 g, png_uint_16 b) {
    png_color_16 c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
}

// ---- every colour type and bit depth ---------------------------------------------------------

struct VariantCase {
    const char* desc;
    PngLayout layout;
};

// The common base for the cases. The helpers below take a layout by value and return the changed
// copy, so they can be nested in any order within one table entry.
PngLayout layout(std::uint32_t w, std::uint32_t h, int colorType, int bitDepth) {
    PngLayout s;
    s.width = w;
    s.height = h;
    s.colorType = colorType;
    s.bitDepth = bitDepth;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Depths 1, 2 and 4 get the full 2, 4 and 16 entries that their indices can reach; the cap
        // matters at 8 bits only.
        s.palette =
            makePalette(1 << std::min(bitDepth, 7));  // 128 entries at 8 bits: a partial palette
    }
    return s;
}
PngLayout interlaced(PngLayout s) {
    s.interlaced = true;
    return s;
}
PngLayout withKey(PngLayout s, png_color_16 key) {
    s.transparent = key;
    return s;
}
PngLayout withPaletteAlpha(PngLayout s, std::vector<png_byte> alpha) {
    s.paletteAlpha = std::move(alpha);
    return s;
}

class PngVariants : public testing::TestWithParam<VariantCase> {};

// One layout and one set of samples go both to the writer and to expectedRgba, so the decoder is
// the only step left to disagree.
TEST_P(PngVariants, DecodeToTheExactRgbaPixels) {
    const PngLayout& s = GetParam().layout;
    const Samples samples = makeSamples(s);
    const Bytes file = writePng(s, samples);
    PixelBudget budget;
    const auto image = detail::decodePng(file, {}, budget).image;
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->frames.size(), 1u);
    const Frame& frame = image->frames[0];
    EXPECT_EQ(frame.width, s.width);
    EXPECT_EQ(frame.height, s.height);
    EXPECT_EQ(frame.rgba, expectedRgba(s, samples));
    // The picture must be charged once, at four bytes a pixel whatever the file's depth: 13 x 7
    // costs 364 bytes. An interlaced file costs no more than a plain one.
    EXPECT_EQ(budget.remaining(), kMaxPixelBytes - std::uint64_t{s.width} * s.height * 4);
}

// A width of 13 leaves unused bits at the end of rows at low depths: 13 bits take two bytes with
// three bits spare, and 13 samples of 4 bits take seven bytes with four spare. The 3 x 2
// interlaced picture has no pixels in Adam7 passes 2, 3 and 5, which start at column 4, row 4 and
// row 2, so these passes have to be skipped.
INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, PngVariants,
    testing::Values(
        VariantCase{"grey 1", layout(13, 7, PNG_COLOR_TYPE_GRAY, 1)},
        VariantCase{"grey 2", layout(13, 7, PNG_COLOR_TYPE_GRAY, 2)},
        VariantCase{"grey 4", layout(13, 7, PNG_COLOR_TYPE_GRAY, 4)},
        VariantCase{"grey 8", layout(13, 7, PNG_COLOR_TYPE_GRAY, 8)},
        VariantCase{"grey 16", layout(13, 7, PNG_COLOR_TYPE_GRAY, 16)},
        VariantCase{"grey+alpha 8", layout(13, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 8)},
        VariantCase{"grey+alpha 16", layout(13, 7, PNG_COLOR_TYPE_GRAY_ALPHA, 16)},
        VariantCase{"rgb 8", layout(13, 7, PNG_COLOR_TYPE_RGB, 8)},
        VariantCase{"rgb 16", layout(13, 7, PNG_COLOR_TYPE_RGB, 16)},
        VariantCase{"rgba 8", layout(13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 8)},
        VariantCase{"rgba 16", layout(13, 7, PNG_COLOR_TYPE_RGB_ALPHA, 16)},
        VariantCase{"palette 1", layout(13, 7, PNG_COLOR_TYPE_PALETTE, 1)},
        VariantCase{"palette 2", layout(13, 7, PNG_COLOR_TYPE_PALETTE, 2)},
        VariantCase{"palette 4", layout(13, 7, PNG_COLOR_TYPE_PALETTE, 4)},
        VariantCase{"palette 8", layout(13, 7, PNG_COLOR_TYPE_PALETTE, 8)},
        VariantCase{"one pixel", layout(1, 1, PNG_COLOR_TYPE_RGB, 8)},
        VariantCase{"grey 2 with tRNS", withKey(layout(13, 7, PNG_COLOR_TYPE_GRAY, 2), greyKey(1))},
        VariantCase{"grey 8 with tRNS",
                    withKey(layout(13, 7, PNG_COLOR_TYPE_GRAY, 8), greyKey(77))},
        VariantCase{"grey 16 with tRNS",
                    withKey(layout(13, 7, PNG_COLOR_TYPE_GRAY, 16), greyKey(0x1234))},
        VariantCase{"rgb 8 with tRNS",
                    withKey(layout(13, 7, PNG_COLOR_TYPE_RGB, 8), rgbKey(10, 20, 30))},
        VariantCase{"rgb 16 with tRNS",
                    withKey(layout(13, 7, PNG_COLOR_TYPE_RGB, 16), rgbKey(0x0102, 0xA0B0, 0xFFFF))},
        VariantCase{"palette 8 with tRNS shorter than the palette",
                    withPaletteAlpha(layout(13, 7, PNG_COLOR_TYPE_PALETTE, 8), {0, 128, 255, 7})},
        VariantCase{"palette 2 with tRNS",
                    withPaletteAlpha(layout(13, 7, PNG_COLOR_TYPE_PALETTE, 2), {0, 50, 100, 200})},
        VariantCase{"interlaced rgba 8", interlaced(layout(13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8))},
        VariantCase{"interlaced rgb 16", interlaced(layout(9, 10, PNG_COLOR_TYPE_RGB, 16))},
        VariantCase{"interlaced grey 1", interlaced(layout(17, 9, PNG_COLOR_TYPE_GRAY, 1))},
        VariantCase{
            "interlaced palette 4 with tRNS",
            interlaced(withPaletteAlpha(layout(13, 11, PNG_COLOR_TYPE_PALETTE, 4), {9, 0}))},
        VariantCase{"interlaced, smaller than one Adam7 block",
                    interlaced(layout(3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8))}));

// ---- encoder round trip --------------------------------------------------------------------

Frame patternFrame(std::uint32_t w, std::uint32_t h, bool opaque) {
    // Fills a frame with repeatable noise. The seed is fixed and unsigned arithmetic wraps in a
    // defined way, so each run of the tests sees the same bytes. The top byte of the state is used
    // because the low bits of such a generator repeat after short periods.
    Frame frame = blankFrame(w, h);
    std::uint32_t state = 99;
    for (std::size_t i = 0; i < frame.rgba.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        frame.rgba[i] = static_cast<std::uint8_t>(state >> 24);
        // Every fourth byte is alpha. In a translucent frame it is 0 where i is also a multiple of
        // 3 (i = 3, 15, 27), so one pixel in three is fully transparent but keeps its noisy
        // colour. An encoder that cleared such colours would fail the exact comparison.
        if (i % 4 == 3) {
            frame.rgba[i] = opaque ? 255 : static_cast<std::uint8_t>(i % 3 == 0 ? 0 : state >> 24);
        }
    }
    return frame;
}

TEST(EncodePng, OpaqueFrameIsWrittenAsRgbAndReadsBackExactly) {
    const Frame frame = patternFrame(21, 5, true);
    const Bytes file = encodePng(frame);
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, CRC 4), so
    // this guards the indexing below. IHDR data starts at 16, and width and height fill 16 to 23,
    // which puts the depth at 24 and the colour type at 25.
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(file[24], 8);                   // bit depth in IHDR
    EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB);  // colour type in IHDR
    const auto image = decode(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->frames[0].width, 21u);
    // The file holds no alpha, so equality also requires the decoder to put 255 back in each
    // pixel.
    EXPECT_EQ(image->frames[0].rgba, frame.rgba);
}

// Compares the whole RGBA buffer, so alpha must survive unmultiplied, and so must the colours
// beneath zero alpha.
TEST(EncodePng, TranslucentFrameIsWrittenAsRgbaAndReadsBackExactly) {
    const Frame frame = patternFrame(6, 17, false);
    const Bytes file = encodePng(frame);
    ASSERT_GT(file.size(), 33u);
    EXPECT_EQ(file[25], PNG_COLOR_TYPE_RGB_ALPHA);
    const auto image = decode(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->frames[0].height, 17u);
    EXPECT_EQ(image->frames[0].rgba, frame.rgba);
}

TEST(EncodePng, InconsistentFramesGiveNothing) {
    Frame empty;
    EXPECT_TRUE(encodePng(empty).empty());
    Frame shortPixels = patternFrame(4, 4, true);
    // A 4 x 4 frame needs 64 bytes and now has 63. The encoder has to compare the size with the
    // dimensions, or it would read past the end of the last row.
    shortPixels.rgba.pop_back();
    EXPECT_TRUE(encodePng(shortPixels).empty());
}

// ---- hostile files, built chunk by chunk ---------------------------------------------------

// A zlib stream of `zeros` zero bytes (every row filter byte 0 and every pixel black).
Bytes zlibZeros(std::size_t zeros) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
    // One 1 MiB block serves as input again and again, so a stream of 64 MiB of zeros takes 64
    // rounds and not a 64 MiB buffer.
    const Bytes input(std::size_t{1} << 20, 0);
    Bytes out;
    Bytes chunk(std::size_t{1} << 16);
    while (true) {
        const std::size_t take = std::min(zeros, input.size());
        zeros -= take;
        // The pointer goes back to the start of the block each round, since deflate moved it on.
        // The cast is there because next_in points to non-const bytes; deflate only reads them.
        z.next_in = const_cast<Bytef*>(input.data());
        z.avail_in = static_cast<uInt>(take);
        // The last piece carries Z_FINISH, which makes deflate write the end of the stream. If
        // zeros starts at 0, the first round is already the last and gives a valid empty stream.
        const int flush = zeros == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        // A completely filled output buffer means that deflate may hold more, so it is called
        // again until space is left over. Stopping earlier would lose compressed bytes.
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            status = deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (flush == Z_FINISH) {
            EXPECT_EQ(status, Z_STREAM_END);
            break;
        }
    }
    deflateEnd(&z);
    return out;
}

// A 2x2 RGB picture: ancillary `extra` chunks go between IHDR and IDAT.
Bytes smallPng(bool badIhdrCrc, bool badIdatCrc, const Bytes& extra = {}) {
    Bytes out = signature();
    putChunk(out, "IHDR", ihdr(2, 2, 8, PNG_COLOR_TYPE_RGB), badIhdrCrc);
    out.insert(out.end(), extra.begin(), extra.end());
    // Two rows, each a filter byte of 0 and two RGB pixels: red and green, then blue and a dark
    // grey, 14 bytes in all.
    const Bytes rows = {0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 9, 9, 9};
    Bytes idat(compressBound(static_cast<uLong>(rows.size())));
    uLongf length = static_cast<uLongf>(idat.size());
    compress(idat.data(), &length, rows.data(), static_cast<uLong>(rows.size()));
    // compressBound gave a worst-case size. Without this cut, the unused tail of the buffer would
    // become part of the IDAT chunk.
    idat.resize(length);
    putChunk(out, "IDAT", idat, badIdatCrc);
    putChunk(out, "IEND", {});
    return out;
}

Bytes textChunk(bool badCrc) {
    Bytes out;
    // The embedded zero byte separates keyword and text. sizeof counts past it, where strlen would
    // stop after 7, and the minus one drops only the closing terminator: 17 bytes remain.
    const char text[] = "Comment\0made here";
    putChunk(out, "tEXt", Bytes(text, text + sizeof text - 1), badCrc);
    return out;
}

// The size in IHDR and the amount of pixel data are chosen separately. A complete picture needs h
// * (1 + 4 * w) bytes, one filter byte per row included: 160001 for 40000 x 1, and 16448 for 64 x
// 64, which gets just 100 in the table below.
Bytes hugeWithZeros(std::uint32_t w, std::uint32_t h, std::size_t zeros) {
    Bytes out = signature();
    putChunk(out, "IHDR", ihdr(w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA));
    putChunk(out, "IDAT", zlibZeros(zeros));
    putChunk(out, "IEND", {});
    return out;
}

class PngHostile : public testing::TestWithParam<HostileRecipe> {};

TEST_P(PngHostile, RefusedOrDecodedSafely) {
    expectHostileRecipe(detail::decodePng, GetParam());
}

// Each recipe is a function, so its file is built when the recipe is called and not while the
// table is set up. The flag at the end says whether a picture is expected. 8192 x 8192 at four
// bytes a pixel is exactly the 256 MiB budget, so there the missing rows must cause the refusal;
// 8193 x 8192 is 32768 bytes above it, and 32768 x 32768 would need 4 GiB.
INSTANTIATE_TEST_SUITE_P(
    Files, PngHostile,
    testing::Values(
        HostileRecipe{"the well-formed base case", [] { return smallPng(false, false); }, true},
        HostileRecipe{"65535 x 65535 in IHDR", [] { return hugeWithZeros(65535, 65535, 1000); },
                      false},
        HostileRecipe{"40000 x 1 in IHDR, most rows missing",
                      [] { return hugeWithZeros(40000, 1, 1000); }, false},
        HostileRecipe{"40000 x 1 with its row: a long strip is fine",
                      [] { return hugeWithZeros(40000, 1, 40000 * 4 + 1); }, true},
        HostileRecipe{"8192 x 8192 (in budget) over a few bytes of IDAT",
                      [] { return hugeWithZeros(8192, 8192, 100000); }, false},
        HostileRecipe{"32768 x 32768 whose IDAT inflates without end",
                      [] { return hugeWithZeros(32768, 32768, std::size_t{64} << 20); }, false},
        HostileRecipe{"8193 x 8192: one row over the budget",
                      [] { return hugeWithZeros(8193, 8192, 1000); }, false},
        HostileRecipe{"zero width", [] { return hugeWithZeros(0, 5, 1000); }, false},
        HostileRecipe{"bad CRC on IHDR", [] { return smallPng(true, false); }, false},
        HostileRecipe{"bad CRC on IDAT", [] { return smallPng(false, true); }, false},
        HostileRecipe{"bad CRC on an ancillary chunk is forgiven",
                      [] { return smallPng(false, false, textChunk(true)); }, true},
        HostileRecipe{"wrong zlib checksum under a right CRC is forgiven: the CRC guards IDAT",
                      [] {
                          const Bytes rows = {0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 9, 9, 9};
                          Bytes idat(compressBound(static_cast<uLong>(rows.size())));
                          uLongf length = static_cast<uLongf>(idat.size());
                          compress(idat.data(), &length, rows.data(),
                                   static_cast<uLong>(rows.size()));
                          idat.resize(length);
                          idat.back() ^= 0xFF;  // the last byte of the Adler-32 checksum
                          Bytes out = signature();
                          putChunk(out, "IHDR", ihdr(2, 2, 8, PNG_COLOR_TYPE_RGB));
                          // The chunk is put together after the checksum byte was flipped, so its
                          // CRC covers the altered bytes and is right; only the zlib checksum
                          // inside is wrong.
                          putChunk(out, "IDAT", idat);
                          putChunk(out, "IEND", {});
                          return out;
                      },
                      true},
        HostileRecipe{"garbage after the signature",
                      [] {
                          Bytes out = signature();
                          // A fixed pattern, so the file is the same in each run. Read as a chunk,
                          // it starts with the length 0x0B549DE6 and a type whose first byte is
                          // 0x2F, which is not a letter.
                          for (int i = 0; i < 200; ++i) {
                              out.push_back(static_cast<std::uint8_t>(i * 73 + 11));
                          }
                          return out;
                      },
                      false},
        HostileRecipe{"signature only", [] { return signature(); }, false},
        HostileRecipe{"bit depth 3",
                      [] {
                          Bytes out = signature();
                          // PNG allows depths of 1, 2, 4, 8 and 16 only, so IHDR itself is invalid
                          // although its CRC is right.
                          putChunk(out, "IHDR", ihdr(2, 2, 3, PNG_COLOR_TYPE_GRAY));
                          return out;
                      },
                      false},
        HostileRecipe{"no IDAT",
                      [] {
                          Bytes out = signature();
                          putChunk(out, "IHDR", ihdr(2, 2, 8, PNG_COLOR_TYPE_RGB));
                          putChunk(out, "IEND", {});
                          return out;
                      },
                      false},
        HostileRecipe{"IDAT holding fewer rows than IHDR says",
                      [] { return hugeWithZeros(64, 64, 100); }, false},
        HostileRecipe{"an ancillary chunk claiming 2 GiB",
                      [] {
                          Bytes out = signature();
                          putChunk(out, "IHDR", ihdr(2, 2, 8, PNG_COLOR_TYPE_RGB));
                          // putChunk takes no separate length, so this chunk is written by hand: a
                          // length of 2^31 - 1, the type, and then only three bytes of data before
                          // the file ends.
                          put32(out, 0x7FFFFFFF);
                          out.insert(out.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
                          return out;
                      },
                      false}));

// A picture whose palette indices point past its 2-entry palette: read in bounds (libpng keeps
// a full 256-entry palette), the missing entries black.
TEST(PngHostileIndices, PaletteIndicesPastThePaletteStayInBounds) {
    PngLayout s = layout(8, 8, PNG_COLOR_TYPE_PALETTE, 8);
    s.palette = makePalette(2);
    Samples samples(64);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Indices run 0, 4, 8 up to 252, so they fit in 8 bits and only the first pixel falls
        // inside the two-entry palette. Pixel (1, 0) has index 4 and stands for the missing
        // entries.
        samples[i] = static_cast<std::uint16_t>(i * 4);
    }
    const Bytes file = writePng(s, samples);
    const auto image = decodeWithBudget(detail::decodePng, file);
    ASSERT_TRUE(image.has_value());
    const Frame& frame = image->frames[0];
    const Bytes inPalette(frame.pixel(0, 0), frame.pixel(0, 0) + 4);
    const Bytes pastPalette(frame.pixel(1, 0), frame.pixel(1, 0) + 4);
    EXPECT_EQ(inPalette, (Bytes{s.palette[0].red, s.palette[0].green, s.palette[0].blue, 255}));
    EXPECT_EQ(pastPalette, (Bytes{0, 0, 0, 255}));
}

// Every cut point of a small interlaced file: nothing before the pixel data is complete, the
// picture once only IEND is missing, and never a wrong picture in between.
TEST(PngTruncated, EveryCutPointIsSafe) {
    // Interlacing makes the cuts more telling: early passes spread over the whole area, so a
    // decoder that stopped halfway could return a frame of the right size with wrong pixels.
    const PngLayout s = interlaced(layout(11, 9, PNG_COLOR_TYPE_RGB_ALPHA, 8));
    const Samples samples = makeSamples(s);
    const Bytes file = writePng(s, samples);
    const Bytes expected = expectedRgba(s, samples);
    // IEND has no data, so it is 12 bytes long: length, type and CRC.
    const std::size_t iend = file.size() - 12;
    const std::size_t idatDataEnd = iend - 4;  // libpng writes one IDAT, followed by its CRC
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        const auto image = decodeWithBudget(detail::decodePng, ByteView(file.data(), cut));
        if (cut < idatDataEnd) {
            EXPECT_FALSE(image.has_value()) << "cut at " << cut;
        } else if (cut >= iend) {
            ASSERT_TRUE(image.has_value()) << "cut at " << cut;
            EXPECT_EQ(image->frames[0].rgba, expected) << "cut at " << cut;
        } else if (image) {
            EXPECT_EQ(image->frames[0].rgba, expected) << "cut at " << cut;
        }
    }
}

}  // namespace
}  // namespace sorvane::imaging
