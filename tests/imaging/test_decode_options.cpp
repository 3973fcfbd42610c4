// Decoding with options, in every format: a clip gives exactly the top-left of the whole
// picture, a fit gives a reduced copy no smaller than the picture at the fitted scale, and
// neither holds the full-size frame where the format lets it stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "fixtures.h"
#include "imaging/codecs.h"
#include "imaging/image.h"
#include "jpeg_files.h"
#include "pcx_files.h"
#include "png_files.h"

namespace sorvane::imaging {
namespace {

using namespace fixtures;
using fixtures::PrintTo;

// ---- pictures and files ---------------------------------------------------------------------

Frame noise(std::uint32_t width, std::uint32_t height, bool withAlpha, std::uint32_t seed = 0) {
    // Pixels depend only on position and seed, so a picture can be made again identically, while a
    // different seed gives the frames of one animation different contents.
    return paintedFrame(width, height, [=](std::uint32_t x, std::uint32_t y) {
        Rgba p = mixColour(x, y, seed);
        if (withAlpha) {
            // Alpha is mixed from seed + 1, apart from the colour's own seed, and replaces
            // whatever alpha mixColour gave.
            p[3] = static_cast<std::uint8_t>(mix(x, y, seed + 1));
        }
        return p;
    });
}

// Flat squares of `side` pixels, each its own colour.
Frame squares(std::uint32_t width, std::uint32_t height, std::uint32_t side) {
    // Integer division puts all pixels of a square on the same colour coordinates: with side 32, x
    // = 31 gives 0 and x = 32 gives 1. Squares at the right and bottom are cut short when the size
    // is no multiple of side.
    return paintedFrame(width, height, [side](std::uint32_t x, std::uint32_t y) {
        return mixColour(x / side, y / side, 3);
    });
}

// A BMP of palette indices `bits` deep, bottom-up; `compression` 1 writes it run-length coded
// (8 bits only). A negative `height` makes it top-down.
Bytes indexedBmp(std::uint32_t width, std::int32_t height, std::uint16_t bits,
                 std::uint32_t compression = 0) {
    // The magnitude drives the loops, while the signed height goes into the header; -21 means 21
    // rows stored from the top.
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    const std::uint32_t colours = 1u << bits;
    // Dividing x by 3 repeats an index over neighbouring pixels, which gives the run-length writer
    // runs longer than one. The modulo keeps every index inside the palette, which has just 2
    // entries at 1 bit.
    const auto index = [&](std::uint32_t x, std::uint32_t y) {
        return (x / 3 + y / 2 + mix(x / 5, y, 9) % 3) % colours;
    };
    Bytes out{'B', 'M'};
    // File size and reserved fields stay zero, so these pictures decode only with a reader that
    // does not insist on the size.
    putLe32(out, 0);
    putLe32(out, 0);
    // Pixel data starts after the 14-byte file header, the 40-byte info header and four bytes per
    // colour: 14 + 40 + 256 * 4 = 1078 at 8 bits.
    putLe32(out, 14 + 40 + colours * 4);
    putLe32(out, 40);
    putLe32(out, width);
    // The cast keeps the two's complement bits, so -21 is stored as 0xFFFFFFEB and reads back as a
    // negative height.
    putLe32(out, static_cast<std::uint32_t>(height));
    putLe16(out, 1);
    putLe16(out, bits);
    putLe32(out, compression);
    // 34 bytes are written so far; this zeroes the other 20 of the headers, and the colour count
    // at offset 32 of the info header is then set in place.
    out.resize(14 + 40, 0);
    setLe(out, 14 + 32, colours, 4);
    for (std::uint32_t i = 0; i < colours; ++i) {
        const Rgba p = mixColour(i, 55);
        // Palette entries are blue, green, red and a zero byte, the reverse of the order in Rgba.
        out.insert(out.end(), {p[2], p[1], p[0], 0});
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
        // r counts rows as stored, y as seen. With 22 rows stored bottom-up, r = 0 writes y = 21;
        // top-down, the two are equal. Both layouts therefore show the same pattern.
        const std::uint32_t y = height < 0 ? r : rows - 1 - r;
        if (compression == 0) {
            putDibRow(out, bits, width, [&](std::uint32_t x) { return index(x, y); });
            continue;
        }
        // The loop has no step of its own because x advances by the run just written. A run begins
        // at 1 and stops at 255: the count is one byte, and a count of 0 introduces an escape such
        // as the line end below.
        for (std::uint32_t x = 0; x < width;) {
            std::uint32_t run = 1;
            while (x + run < width && run < 255 && index(x + run, y) == index(x, y)) {
                ++run;
            }
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(index(x, y))});
            x += run;
        }
        out.insert(out.end(), {0, 0});  // end of line
    }
    if (compression != 0) {
        out.insert(out.end(), {0, 1});  // end of bitmap
    }
    return out;
}

// A BMP from our encoder with its rows read top-down instead: the same file, the picture upside
// down.
Bytes topDown(Bytes bmp) {
    // The height is the little-endian field at offset 22, 8 bytes into the info header. Each byte
    // is widened before its shift so that the top one is not shifted into the sign bit of an int.
    const std::uint32_t height = std::uint32_t{bmp[22]} | std::uint32_t{bmp[23]} << 8 |
                                 std::uint32_t{bmp[24]} << 16 | std::uint32_t{bmp[25]} << 24;
    // Only the sign changes and no row moves: 23 becomes -23, and the row that was the bottom is
    // now read as the top. bmp is a copy, so the caller's file is untouched.
    setLe(bmp, 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)), 4);
    return bmp;
}

// The frame's bytes pass straight through as samples, four per pixel, which is why the colour type
// must be RGBA even for an opaque frame.
Bytes interlacedPng(const Frame& frame) {
    PngLayout layout;
    layout.width = frame.width;
    layout.height = frame.height;
    layout.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    layout.interlaced = true;
    return writePng(layout, Samples(frame.rgba.begin(), frame.rgba.end()));
}

// The layout must be complete before makeSamples sees it, since the samples are made from it. At 2
// bits and 37 pixels a row is 74 bits, so its tenth byte is only partly used.
Bytes greyPng(std::uint32_t width, std::uint32_t height, int bitDepth) {
    PngLayout layout;
    layout.width = width;
    layout.height = height;
    layout.colorType = PNG_COLOR_TYPE_GRAY;
    layout.bitDepth = bitDepth;
    return writePng(layout, makeSamples(layout));
}

// The change runs after the size is set, so it can adjust any field. It is tested first because
// calling an empty std::function throws.
JpegLayout jpegLayout(std::uint32_t width, std::uint32_t height,
                      const std::function<void(JpegLayout&)>& change = {}) {
    JpegLayout layout;
    layout.width = width;
    layout.height = height;
    if (change) {
        change(layout);
    }
    return layout;
}

// `gif` with one more frame, at (left, top), its colours in a local map; `disposal` is what
// happens to it before the next frame.
Bytes withFrame(const Bytes& gif, const Frame& frame, std::uint16_t left, std::uint16_t top,
                std::uint8_t disposal) {
    const Bytes one = encodeGif(frame);  // opaque: no control block before its descriptor
    // The low three bits of byte 10 hold n for a global map of 2^(n+1) colours, three bytes each.
    // With n = 7 that is 3 << 8 = 768 bytes, and the image descriptor follows the 13-byte header
    // at offset 781.
    const std::size_t mapSize = std::size_t{3} << ((one[10] & 7) + 1);
    const std::size_t descriptor = 13 + mapSize;
    Bytes out(gif.begin(), gif.end() - 1);  // all but the trailer
    // This is a graphic control block of four data bytes: disposal in bits 2 to 4, so 2 becomes 8,
    // a delay of 5 hundredths of a second, and a colour index left unused because the transparency
    // bit is clear.
    out.insert(out.end(), {'!', 0xF9, 4, static_cast<std::uint8_t>(disposal << 2), 5, 0, 0, 0});
    // The descriptor is ten bytes: separator, left, top, width, height (two bytes each) and flags.
    // Width and height stay as encoded; only position and flags are rewritten.
    Bytes header(one.begin() + static_cast<std::ptrdiff_t>(descriptor),
                 one.begin() + static_cast<std::ptrdiff_t>(descriptor + 10));
    setLe(header, 1, left, 2);
    setLe(header, 3, top, 2);
    header[9] = static_cast<std::uint8_t>(0x80 | (one[10] & 7));  // a local colour map follows
    out.insert(out.end(), header.begin(), header.end());
    // The order is fixed by the format: descriptor, then its local map, then the image data. The
    // encoder's global map serves unchanged as the local one.
    out.insert(out.end(), one.begin() + 13, one.begin() + static_cast<std::ptrdiff_t>(descriptor));
    // Copying to the end brings the trailer of `one` along in place of the one dropped above, so
    // the result is a complete file and can be passed to withFrame again.
    out.insert(out.end(), one.begin() + static_cast<std::ptrdiff_t>(descriptor + 10), one.end());
    return out;
}

// The first frame sets the 40 x 30 screen and the others are drawn over it at offsets. The
// disposals make later frames depend on earlier ones, so a clip that composes wrongly shows up in
// a following frame. The last one would reach 45 x 35.
Bytes animatedGif() {
    Bytes gif = encodeGif(noise(40, 30, false));
    gif = withFrame(gif, noise(12, 9, false, 1), 3, 2, 2);     // then cleared to transparent
    gif = withFrame(gif, noise(20, 25, false, 2), 15, 4, 3);   // then the frame before it back
    return withFrame(gif, noise(30, 30, false, 3), 15, 5, 1);  // reaches past the screen
}

// An icon with one entry whose bytes are `entry`: a DIB or a whole PNG.
Bytes iconOf(const Bytes& entry, std::uint32_t width, std::uint32_t height) {
    Bytes out;
    putLe16(out, 0);
    putLe16(out, 1);
    putLe16(out, 1);
    // The sides are single bytes, so 256 does not fit; an icon directory writes it as 0, which a
    // caller may also pass directly.
    out.insert(out.end(),
               {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 0, 0});
    putLe16(out, 1);
    // The directory says 32 bits whatever the entry holds, so the entry's own header has to decide
    // the real depth.
    putLe16(out, 32);
    putLe32(out, static_cast<std::uint32_t>(entry.size()));
    // The entry's bytes start right after the 6-byte directory header and its single 16-byte
    // record, 6 + 16 = 22.
    putLe32(out, 22);
    out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

// An icon holding our encoder's BMP as its DIB, with an AND mask hiding a diagonal pattern.
Bytes iconOfDib(const Frame& frame) {
    const Bytes bmp = encodeBmp(frame);
    // An icon's DIB has no 14-byte file header, so offsets from here on count from the info
    // header: the height is at 8 rather than 22.
    Bytes dib(bmp.begin() + 14, bmp.end());
    // The stored height covers the colour rows and the mask rows together, 46 for a picture of 23.
    // The mask rows must then follow the colour rows, one for each.
    setLe(dib, 8, frame.height * 2, 4);
    for (std::uint32_t r = 0; r < frame.height; ++r) {
        // A set mask bit hides its pixel. r counts stored rows, which run from the bottom here,
        // and shifts the pattern by one pixel a row, so a mask read upside down or a row off would
        // not match.
        putDibRow(dib, 1, frame.width, [r](std::uint32_t x) { return (x + r) % 3 == 0 ? 1u : 0u; });
    }
    return iconOf(dib, frame.width, frame.height);
}

// ---- expectations ---------------------------------------------------------------------------

Frame topLeft(const Frame& frame, std::uint32_t width, std::uint32_t height) {
    // A clip larger than the picture gives the picture's own size and is never padded.
    Frame part = blankFrame(std::min(width, frame.width), std::min(height, frame.height));
    for (std::uint32_t y = 0; y < part.height; ++y) {
        std::copy_n(frame.pixel(0, y), std::size_t{part.width} * 4, part.pixel(0, y));
    }
    return part;
}

// Every factor x factor box of `frame` as one pixel: alpha the mean, colour the mean weighted
// by alpha. Boxes at the right and bottom edges hold what is left.
Frame boxAverage(const Frame& frame, std::uint32_t factor) {
    // Rounding up keeps the leftover pixels: 37 x 23 with factor 3 gives 13 x 8, where the last
    // column averages boxes one pixel wide and the last row boxes two high.
    Frame out =
        blankFrame((frame.width + factor - 1) / factor, (frame.height + factor - 1) / factor);
    for (std::uint32_t by = 0; by < out.height; ++by) {
        for (std::uint32_t bx = 0; bx < out.width; ++bx) {
            // A pixel adds up to 255 * 255 = 65025 to a colour sum, so 32 bits would overflow in a
            // box of some 66,000 opaque white pixels.
            std::uint64_t sums[4] = {};
            std::uint64_t pixels = 0;
            for (std::uint32_t y = by * factor; y < std::min(frame.height, (by + 1) * factor);
                 ++y) {
                for (std::uint32_t x = bx * factor; x < std::min(frame.width, (bx + 1) * factor);
                     ++x) {
                    const std::uint8_t* p = frame.pixel(x, y);
                    for (int c = 0; c < 3; ++c) {
                        // Weighting by alpha keeps the hidden colour of a transparent pixel out of
                        // the mean.
                        sums[c] += std::uint64_t{p[c]} * p[3];
                    }
                    sums[3] += p[3];
                    ++pixels;
                }
            }
            std::uint8_t* o = out.pixel(bx, by);
            for (int c = 0; c < 3; ++c) {
                // A fully transparent box has no weight to divide by and becomes black. Otherwise
                // half the divisor is added first, which rounds to the nearest value. The decoders
                // are compared byte for byte, so they must round alike.
                o[c] =
                    static_cast<std::uint8_t>(sums[3] == 0 ? 0 : (sums[c] + sums[3] / 2) / sums[3]);
            }
            // Alpha is a plain mean over the pixels really present. The count cannot be zero, as
            // each box starts inside the picture.
            o[3] = static_cast<std::uint8_t>((sums[3] + pixels / 2) / pixels);
        }
    }
    return out;
}

// The picture's size at the scale that fits it into the box, rounded up; never above its size.
Extent neededFor(std::uint32_t width, std::uint32_t height, Extent box) {
    // The tighter side sets the scale, and 1.0 prevents enlarging. For 37 x 23 in 10 x 10 the
    // scale is 10 / 37, which gives 10 wide and 6.2, so 7, high.
    const double scale = std::min({1.0, double(box.width) / width, double(box.height) / height});
    const auto side = [scale](std::uint32_t s) {
        // The tiny subtraction stops a product that lands a hair above a whole number from being
        // rounded up to the next one. The floor of 1 keeps a very thin picture from vanishing.
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::ceil(s * scale - 1e-9)));
    };
    return {side(width), side(height)};
}

// The file is built by a function, so the work happens when a test runs and not when the list of
// cases is set up.
struct FileCase {
    const char* desc;
    std::function<Bytes()> make;
    bool boxReduced = false;  // a fit averages boxes of the full picture (else: DCT or full size)
};

// ---- clip -----------------------------------------------------------------------------------

class Clip : public testing::TestWithParam<FileCase> {};

// The plain decode is the reference, so this shows that clipping changes nothing, not that the
// colours are right. JPEG is held to exact equality too, as both sides come from the same lossy
// file.
TEST_P(Clip, GivesTheTopLeftOfTheWholePicture) {
    const Bytes file = GetParam().make();
    const auto whole = decode(file);
    ASSERT_TRUE(whole.has_value());
    const std::uint32_t w = whole->width();
    const std::uint32_t h = whole->height();
    // The sizes cover a single pixel, the edges of 8 and 16 pixel blocks and just past them, full
    // width or height alone, one short of the whole, more than the whole, and zero.
    const std::vector<Extent> clips{{1, 1}, {5, 4}, {17, 9},        {16, 16},         {33, 7},
                                    {w, 3}, {3, h}, {w - 1, h - 1}, {w + 10, h + 10}, {0, 0}};
    for (const Extent clip : clips) {
        SCOPED_TRACE("clip " + std::to_string(clip.width) + " x " + std::to_string(clip.height));
        const DecodeResult clipped = decode(file, DecodeOptions{clip, std::nullopt});
        ASSERT_TRUE(clipped.image.has_value());
        // The full size must be reported even though only the clipped part is returned.
        EXPECT_EQ(clipped.fullWidth, w);
        EXPECT_EQ(clipped.fullHeight, h);
        // This has to stop the test, because the loop below indexes both lists by the same number.
        ASSERT_EQ(clipped.image->frames.size(), whole->frames.size());
        for (std::size_t i = 0; i < whole->frames.size(); ++i) {
            // A clip side of 0 is expected to act as 1, so 0 x 0 gives the first pixel.
            const Frame expected =
                topLeft(whole->frames[i], std::max(clip.width, 1u), std::max(clip.height, 1u));
            EXPECT_TRUE(samePixels(clipped.image->frames[i], expected)) << "frame " << i;
            EXPECT_EQ(clipped.image->frames[i].delayMs, whole->frames[i].delayMs);
        }
    }
}

// Clip and Fit both run this list, so a format added here gets both tests. Odd sizes such as 37 x
// 23 leave padding in packed rows and partial boxes at the edges. JPEG and GIF leave boxReduced
// off, so a reduced result of theirs is checked for size only.
std::vector<FileCase> everyFormat() {
    return {
        {"BMP 24 bit, bottom-up", [] { return encodeBmp(noise(37, 23, false)); }, true},
        {"BMP 32 bit with alpha", [] { return encodeBmp(noise(37, 23, true)); }, true},
        {"BMP 24 bit, top-down", [] { return topDown(encodeBmp(noise(37, 23, false))); }, true},
        {"BMP 1 bit", [] { return indexedBmp(45, 20, 1); }, true},
        {"BMP 4 bit, top-down", [] { return indexedBmp(35, -21, 4); }, true},
        {"BMP run-length, bottom-up", [] { return indexedBmp(41, 22, 8, 1); }, true},
        {"BMP run-length, top-down", [] { return indexedBmp(41, -22, 8, 1); }, true},
        {"PNG RGB", [] { return encodePng(noise(37, 23, false)); }, true},
        {"PNG RGBA", [] { return encodePng(noise(37, 23, true)); }, true},
        {"PNG grey 2 bit", [] { return greyPng(37, 23, 2); }, true},
        {"PNG interlaced RGBA", [] { return interlacedPng(noise(37, 23, true)); }, true},
        {"JPEG 4:2:0", [] { return writeJpeg(jpegLayout(75, 50)); }},
        {"JPEG 4:4:4",
         [] {
             // Both factors go to 1 here, while the 4:2:2 and 4:4:0 cases lower just one and rely
             // on the layout's default for the other.
             return writeJpeg(
                 jpegLayout(75, 50, [](JpegLayout& s) { s.lumaSamplingH = s.lumaSamplingV = 1; }));
         }},
        {"JPEG 4:2:2",
         [] { return writeJpeg(jpegLayout(75, 50, [](JpegLayout& s) { s.lumaSamplingV = 1; })); }},
        {"JPEG 4:4:0",
         [] { return writeJpeg(jpegLayout(75, 50, [](JpegLayout& s) { s.lumaSamplingH = 1; })); }},
        {"JPEG grey",
         [] {
             return writeJpeg(jpegLayout(75, 50, [](JpegLayout& s) { s.input = JCS_GRAYSCALE; }));
         }},
        {"JPEG progressive",
         [] { return writeJpeg(jpegLayout(75, 50, [](JpegLayout& s) { s.progressive = true; })); }},
        {"JPEG CMYK",
         [] { return writeJpeg(jpegLayout(75, 50, [](JpegLayout& s) { s.input = JCS_CMYK; })); }},
        {"GIF still", [] { return encodeGif(noise(37, 23, false)); }},
        {"GIF animation with disposal", [] { return animatedGif(); }},
        {"icon holding a PNG", [] { return iconOf(encodePng(noise(37, 23, true)), 37, 23); }, true},
        {"icon holding a DIB with a mask", [] { return iconOfDib(noise(37, 23, false)); }, true},
        {"icon holding a 32-bit DIB", [] { return iconOfDib(noise(37, 23, true)); }, true},
        {"PCX RGB",
         [] { return buildPcx(PcxCase{.desc = "", .planes = 3, .width = 37, .height = 23}); },
         true},
        {"PCX 256 colours",
         [] {
             return buildPcx(PcxCase{.desc = "", .width = 37, .height = 23, .vgaPalette = true});
         },
         true},
        {"PCX 16 colours in four planes (version 3, as recognised)",
         [] {
             const Bytes file =
                 buildPcx(PcxCase{.desc = "", .bits = 1, .planes = 4, .width = 37, .height = 23});
             // The version byte at offset 1 is set to 3 once the file is built.
             return withField(file, 1, 3, 1);
         },
         true},
    };
}

INSTANTIATE_TEST_SUITE_P(Formats, Clip, testing::ValuesIn(everyFormat()));

struct CutCase {
    const char* desc;
    std::function<Bytes()> make;
};

class ClipOfACutFile : public testing::TestWithParam<CutCase> {};

// Decoders stop once the clip's rows are done, so a file cut well below them still gives them
// (libpng reads its data ahead in blocks of 8 KiB, hence the larger PNG).
TEST_P(ClipOfACutFile, StillGivesTheRowsAboveTheCut) {
    const Bytes file = GetParam().make();
    const auto whole = decode(file);
    ASSERT_TRUE(whole.has_value());
    // Multiplying before dividing keeps the cut at three fifths of the file; of 64 equal rows
    // about 38 survive, far more than the 4 asked for.
    const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 3 / 5));
    // This is the control: the cut must break a whole decode, otherwise the clip succeeding below
    // would prove nothing.
    EXPECT_FALSE(decode(cut).has_value());
    const DecodeResult clipped = decode(cut, DecodeOptions{Extent{20, 4}, std::nullopt});
    ASSERT_TRUE(clipped.image.has_value());
    EXPECT_TRUE(samePixels(clipped.image->frames.front(), topLeft(whole->frames.front(), 20, 4)));
}

// The BMP has to be top-down, since a bottom-up file stores its top rows last and the cut would
// remove the very rows wanted. Noise compresses poorly, which keeps the PNG large enough for its
// cut to fall far below the clip.
INSTANTIATE_TEST_SUITE_P(
    Formats, ClipOfACutFile,
    testing::Values(CutCase{"PNG", [] { return encodePng(noise(256, 256, false)); }},
                    CutCase{"BMP top-down",
                            [] { return topDown(encodeBmp(noise(64, 64, false))); }},
                    CutCase{"PCX RGB", [] {
                                return buildPcx(
                                    PcxCase{.desc = "", .planes = 3, .width = 64, .height = 64});
                            }}));

// ---- fit ------------------------------------------------------------------------------------

class Fit : public testing::TestWithParam<FileCase> {};

TEST_P(Fit, IsNoSmallerThanTheFittedPictureAndAveragesBoxes) {
    const Bytes file = GetParam().make();
    const auto whole = decode(file);
    ASSERT_TRUE(whole.has_value());
    const std::uint32_t w = whole->width();
    const std::uint32_t h = whole->height();
    // The boxes cover a square, both lopsided shapes, half width, the exact size, a larger box and
    // zero. Half width need not reduce anything: 37 x 23 in 18 x 23 needs 18 x 12, and 23 / 12 is
    // 1.
    const std::vector<Extent> boxes{{10, 10}, {20, 3},        {3, 20}, {w / 2, h},
                                    {w, h},   {w * 3, h * 2}, {0, 0}};
    for (const Extent box : boxes) {
        SCOPED_TRACE("fit " + std::to_string(box.width) + " x " + std::to_string(box.height));
        const DecodeResult fitted = decode(file, DecodeOptions{std::nullopt, box});
        ASSERT_TRUE(fitted.image.has_value());
        EXPECT_EQ(fitted.fullWidth, w);
        EXPECT_EQ(fitted.fullHeight, h);
        ASSERT_EQ(fitted.image->frames.size(), whole->frames.size());
        const Frame& frame = fitted.image->frames.front();
        const Extent needed = neededFor(w, h, {std::max(box.width, 1u), std::max(box.height, 1u)});
        EXPECT_GE(frame.width, needed.width);
        EXPECT_GE(frame.height, needed.height);
        EXPECT_LE(frame.width, w);
        EXPECT_LE(frame.height, h);
        // The largest whole factor that leaves both sides big enough is the smaller quotient. For
        // 37 x 23 in 10 x 10, needing 10 x 7, both quotients are 3 and the copy is 13 x 8.
        const std::uint32_t factor = std::min(w / needed.width, h / needed.height);
        // With a factor above 1 and boxReduced off neither branch runs, and the size limits above
        // are the whole check.
        if (GetParam().boxReduced && factor > 1) {
            EXPECT_TRUE(samePixels(frame, boxAverage(whole->frames.front(), factor)));
        } else if (factor == 1) {
            EXPECT_TRUE(samePixels(frame, whole->frames.front()));  // nothing to reduce
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Fit, testing::ValuesIn(everyFormat()));

// A picture of flat squares shrunk to a quarter: every square's middle keeps its colour.
class FitOfSquares : public testing::TestWithParam<FileCase> {};

TEST_P(FitOfSquares, KeepsTheColourOfEverySquare) {
    constexpr std::uint32_t kSide = 32;
    const Frame picture = squares(256, 160, kSide);
    const DecodeResult fitted =
        decode(GetParam().make(), DecodeOptions{std::nullopt, Extent{64, 40}});
    ASSERT_TRUE(fitted.image.has_value());
    const Frame& frame = fitted.image->frames.front();
    ASSERT_GE(frame.width, 64u);
    ASSERT_GE(frame.height, 40u);
    // Here the flag only selects exact comparison. The GIF case sets it although its picture is
    // not reduced, because its flat colours survive unchanged.
    const int tolerance = GetParam().boxReduced ? 0 : 8;  // JPEG is lossy
    // Sampling starts at 16 and steps by 32, so it stays in the middle of each square, away from
    // edges where lossy coding mixes neighbours.
    for (std::uint32_t y = kSide / 2; y < picture.height; y += kSide) {
        for (std::uint32_t x = kSide / 2; x < picture.width; x += kSide) {
            // The position is scaled by the size actually returned, which may exceed 64 x 40. At
            // 64 wide, x = 48 maps to 12, inside the second square's columns 8 to 15; at full size
            // it maps to itself.
            const std::uint8_t* got =
                frame.pixel(x * frame.width / picture.width, y * frame.height / picture.height);
            const std::uint8_t* want = picture.pixel(x, y);
            for (int c = 0; c < 4; ++c) {
                EXPECT_NEAR(got[c], want[c], tolerance) << "square at " << x << "," << y;
            }
        }
    }
}

// The pictures must use the same 256 x 160 and side 32 as the test body. That makes 8 * 5 = 40
// squares, few enough for a GIF's colour map to hold each colour exactly. The icon passes 0 for
// its width of 256.
INSTANTIATE_TEST_SUITE_P(
    Formats, FitOfSquares,
    testing::Values(
        FileCase{"PNG", [] { return encodePng(squares(256, 160, 32)); }, true},
        FileCase{"PNG interlaced", [] { return interlacedPng(squares(256, 160, 32)); }, true},
        FileCase{"BMP", [] { return encodeBmp(squares(256, 160, 32)); }, true},
        FileCase{"JPEG at a reduced DCT scale", [] { return encodeJpeg(squares(256, 160, 32)); }},
        FileCase{"GIF at full size", [] { return encodeGif(squares(256, 160, 32)); }, true},
        FileCase{"icon holding a PNG",
                 [] { return iconOf(encodePng(squares(256, 160, 32)), 0, 160); }, true}));

// The two options would give different sizes, so the winner is plain: the clip gives 5 x 5, while
// the fit needs 20 x 14 and halves 60 x 40 to 30 x 20.
TEST(Fit, WinsOverAClipSetBesideIt) {
    const Bytes file = encodePng(noise(60, 40, false));
    const DecodeResult both = decode(file, DecodeOptions{Extent{5, 5}, Extent{20, 20}});
    const DecodeResult fitOnly = decode(file, DecodeOptions{std::nullopt, Extent{20, 20}});
    ASSERT_TRUE(both.image.has_value() && fitOnly.image.has_value());
    EXPECT_TRUE(samePixels(both.image->frames.front(), fitOnly.image->frames.front()));
}

TEST(Fit, TransparentPixelsDoNotTintTheirBox) {
    // Columns alternate: transparent red, opaque blue. One box takes all 16 pixels.
    const Frame picture = paintedFrame(4, 4, [](std::uint32_t x, std::uint32_t) {
        return x % 2 == 0 ? Rgba{255, 0, 0, 0} : Rgba{0, 0, 255, 255};
    });
    const DecodeResult fitted =
        decode(encodePng(picture), DecodeOptions{std::nullopt, Extent{1, 1}});
    ASSERT_TRUE(fitted.image.has_value());
    // Eight opaque pixels sum to an alpha of 2040, and (2040 + 8) / 16 = 128. Blue is divided by
    // that same alpha weight and stays 255, where an unweighted mean would give about half red and
    // half blue.
    EXPECT_EQ(fitted.image->frames.front().rgba, (Bytes{0, 0, 255, 128}));
}

TEST(Fit, JpegDecodesAtTheSmallestScaleThatStillFills) {
    // 800 x 400 into 100 x 100: the fitted picture is 100 x 50; an eighth gives exactly
    // that.
    const Bytes file = writeJpeg(jpegLayout(800, 400));
    const DecodeResult fitted = decode(file, DecodeOptions{std::nullopt, Extent{100, 100}});
    ASSERT_TRUE(fitted.image.has_value());
    EXPECT_EQ(fitted.image->width(), 100u);
    EXPECT_EQ(fitted.image->height(), 50u);
    // 101 wide needs two eighths.
    const DecodeResult wider = decode(file, DecodeOptions{std::nullopt, Extent{101, 100}});
    ASSERT_TRUE(wider.image.has_value());
    // An eighth is 100 wide, one pixel short of the 101 needed, so the width doubles to 800 * 2 /
    // 8.
    EXPECT_EQ(wider.image->width(), 200u);
}

// ---- memory -----------------------------------------------------------------------------------

struct StreamCase {
    const char* desc;
    // The format's decoder is called directly so that the test can pass in a budget and read it
    // afterwards.
    Decoder decoder;
    std::function<Bytes()> make;
    DecodeOptions options;
    std::uint64_t mostBytes;  // what the decode may take from the budget
};

class Streaming : public testing::TestWithParam<StreamCase> {};

// The budget counts every frame a decoder allocates (working rows are only held to the frame
// limit): a streaming decode of a 1000 x 800 picture (3.2 MB whole) takes only its output.
TEST_P(Streaming, NeverTakesTheFullSizeFrame) {
    const Bytes file = GetParam().make();
    PixelBudget budget;
    const DecodeResult result = GetParam().decoder(file, GetParam().options, budget);
    ASSERT_TRUE(result.image.has_value());
    // What was taken is the starting budget less what remains. It is an upper limit, so a decoder
    // that takes less still passes.
    EXPECT_LE(kMaxPixelBytes - budget.remaining(), GetParam().mostBytes);
}

// Clip and fit share one size on purpose: 1000 x 800 reduces by exactly 10 to 100 x 80, so both
// produce 32,000 bytes against 3,200,000 for the whole.
constexpr DecodeOptions kClip{Extent{100, 80}, std::nullopt};
constexpr DecodeOptions kFit{std::nullopt, Extent{100, 80}};
constexpr std::uint64_t kOutputBytes = 100 * 80 * 4;

// Two limits are wider than the output. The interlaced clip is allowed 80 rows of 1000 pixels,
// 320,000 bytes, and the JPEG fit 50,000, because 125 x 100 is the smallest eighth that covers 100
// x 80.
INSTANTIATE_TEST_SUITE_P(
    Formats, Streaming,
    testing::Values(
        StreamCase{"PNG clip", detail::decodePng, [] { return encodePng(noise(1000, 800, false)); },
                   kClip, kOutputBytes},
        StreamCase{"PNG fit", detail::decodePng, [] { return encodePng(noise(1000, 800, false)); },
                   kFit, kOutputBytes},
        StreamCase{"interlaced PNG clip: the clipped rows at full width, cropped in place",
                   detail::decodePng, [] { return interlacedPng(noise(1000, 800, false)); }, kClip,
                   1000 * 80 * 4},
        StreamCase{"BMP clip", detail::decodeBmp, [] { return encodeBmp(noise(1000, 800, false)); },
                   kClip, kOutputBytes},
        StreamCase{"BMP fit", detail::decodeBmp, [] { return encodeBmp(noise(1000, 800, true)); },
                   kFit, kOutputBytes},
        StreamCase{"JPEG clip", detail::decodeJpeg, [] { return writeJpeg(jpegLayout(1000, 800)); },
                   kClip, kOutputBytes},
        StreamCase{"JPEG fit: an eighth", detail::decodeJpeg,
                   [] { return writeJpeg(jpegLayout(1000, 800)); }, kFit, 125 * 100 * 4},
        StreamCase{
            "PCX fit", detail::decodePcx,
            [] { return buildPcx(PcxCase{.desc = "", .planes = 3, .width = 1000, .height = 800}); },
            kFit, kOutputBytes}));

TEST(Fit, AWholePictureItsDecoderHeldIsReturnedWholeWhenTheBudgetCannotTakeACopy) {
    // A run-length BMP is drawn whole before it is reduced; with the budget nearly spent the
    // reduced copy does not fit, and the whole picture (no smaller than the fit) comes back.
    const Bytes file = indexedBmp(41, 22, 8, 1);
    PixelBudget budget;
    // The amount is counted in pixels of four bytes, leaving room for 41 * 22 + 1 = 903. The whole
    // picture takes 902 of them, and the one left cannot hold the reduced copy, which at factor 3
    // is 14 x 8 = 112 pixels.
    ASSERT_TRUE(budget.take(kMaxPixelBytes / 4 - 41 * 22 - 1, 1));
    const DecodeResult fitted =
        detail::decodeBmp(file, DecodeOptions{std::nullopt, Extent{10, 10}}, budget);
    ASSERT_TRUE(fitted.image.has_value());
    EXPECT_TRUE(samePixels(fitted.image->frames.front(), decode(file)->frames.front()));
}

}  // namespace
}  // namespace sorvane::imaging
