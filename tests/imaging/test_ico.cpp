/*
 * Builds ICO and CUR files byte by byte in memory and checks that the decoder returns the pixels
 * of the right entry, or nothing when no entry can be used. One DibLayout drives both sides of a
 * comparison: iconDib writes its bytes and expectedIcon works out its pixels, and both take the
 * pattern from rawValue, paletteEntry and maskBit, so a change to the pattern belongs in those
 * helpers. Entries are then wrapped by iconFile, which lays out the header, the directory and the
 * data in that order. Later tests embed PNG data, cut files short, or overwrite single fields of a
 * valid file.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/codecs.h"
#include "imaging/image.h"

namespace sorvane::imaging {
namespace {

using namespace fixtures;
using fixtures::PrintTo;

// ---- fixture: icon entries and files written field by field ------------------------------------

struct DibLayout {
    // Five pixels take 5 bytes a row at 8 bits and 15 at 24 bits. Neither is a multiple of four,
    // so the default size also exercises the padding of DIB rows.
    std::uint32_t width = 5;
    std::uint32_t height = 3;
    std::uint16_t bits = 8;
    std::uint32_t seed = 1;  // varies the pattern and palette between entries
    bool zeroAlpha = false;  // 32 bit: leave the fourth byte 0
    bool withMask = true;    // write the AND mask after the colour rows
    std::uint32_t compression = 0;
};

// One entry for each value a pixel can hold: 2, 16 or 256 for 1, 4 or 8 bits. Deeper images store
// colours directly and get 0, which makes the palette loop in iconDib write nothing.
std::size_t paletteSize(const DibLayout& s) {
    return s.bits <= 8 ? std::size_t{1} << s.bits : 0;
}

Rgba paletteEntry(const DibLayout& s, std::uint32_t i) {
    return mixColour(i, 1000, s.seed);
}

// The value stored for a pixel: a palette index at up to 8 bits, otherwise a colour packed as
// 0xAARRGGBB.
std::uint32_t rawValue(const DibLayout& s, std::uint32_t x, std::uint32_t y) {
    const std::uint32_t m = mix(x, y, s.seed);
    if (s.bits <= 8) {
        // The remainder keeps the index inside the palette, for example 0 to 15 at 4 bits.
        return m % static_cast<std::uint32_t>(paletteSize(s));
    }
    // The top byte is cleared because 24-bit pixels have no room for it, and because zeroAlpha
    // needs the fourth byte to be 0 in every pixel.
    if (s.bits == 24 || s.zeroAlpha) {
        return m & 0x00FFFFFF;
    }
    return m;
}

// A set bit means transparent. Row 0 sets x = 0, 3, 6, row 1 sets 1, 4 and row 2 sets 2, 5; since
// neighbouring rows differ, a mask read upside down or from the wrong row shows up.
bool maskBit(std::uint32_t x, std::uint32_t y) {
    return (x + 2 * y) % 3 == 0;
}

// A DIB as an icon entry stores it: the height counts colour and mask rows, bottom-up.
Bytes iconDib(const DibLayout& s) {
    Bytes out;
    putLe32(out, 40);
    putLe32(out, s.width);
    // Doubled even when withMask is false, so such an entry announces mask rows that its data does
    // not hold.
    putLe32(out, s.height * 2);
    putLe16(out, 1);
    putLe16(out, s.bits);
    putLe32(out, s.compression);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, 0);
    putLe32(out, static_cast<std::uint32_t>(paletteSize(s)));
    putLe32(out, 0);
    for (std::uint32_t i = 0; i < paletteSize(s); ++i) {
        const Rgba p = paletteEntry(s, i);
        // Palette entries are stored blue, green, red and a zero byte, the reverse of the order in
        // Rgba.
        out.insert(out.end(), {p[2], p[1], p[0], 0});
    }
    for (std::uint32_t r = 0; r < s.height; ++r) {
        // The first row written is the bottom one: with height 3, r = 0, 1, 2 writes y = 2, 1, 0.
        const std::uint32_t y = s.height - 1 - r;
        putDibRow(out, s.bits, s.width, [&](std::uint32_t x) { return rawValue(s, x, y); });
    }
    // The mask follows the colour rows directly, at one bit a pixel whatever the colour depth, and
    // is bottom-up as well.
    for (std::uint32_t r = 0; s.withMask && r < s.height; ++r) {
        const std::uint32_t y = s.height - 1 - r;
        putDibRow(out, 1, s.width, [y](std::uint32_t x) { return maskBit(x, y) ? 1u : 0u; });
    }
    return out;
}

// Transparency has two sources that never mix: the alpha bytes if a 32-bit image has them,
// otherwise the mask. Both start from the same raw value that iconDib stored.
Frame expectedIcon(const DibLayout& s) {
    const bool usesAlpha = s.bits == 32 && !s.zeroAlpha;
    return paintedFrame(s.width, s.height, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t raw = rawValue(s, x, y);
        // For example, raw 0x80112233 gives red 0x11, green 0x22 and blue 0x33. Alpha starts
        // opaque and is replaced by 0x80 below only when the stored alpha counts.
        Rgba p = s.bits <= 8 ? paletteEntry(s, raw)
                             : Rgba{static_cast<std::uint8_t>(raw >> 16),
                                    static_cast<std::uint8_t>(raw >> 8),
                                    static_cast<std::uint8_t>(raw), 0xFF};
        if (usesAlpha) {
            p[3] = static_cast<std::uint8_t>(raw >> 24);
        } else if (s.withMask && maskBit(x, y)) {
            p[3] = 0;
        }
        return p;
    });
}

// Fills all four channels, alpha included, so a PNG entry that lost its alpha would not compare
// equal.
Frame patternFrame(std::uint32_t width, std::uint32_t height) {
    Frame f = blankFrame(width, height);
    for (std::size_t i = 0; i < f.rgba.size(); ++i) {
        f.rgba[i] = static_cast<std::uint8_t>(mix(static_cast<std::uint32_t>(i), 5, 5));
    }
    return f;
}

// A PNG written by libpng itself, as modern icons store their large entries.
Bytes pngFile(const Frame& f) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = f.width;
    image.height = f.height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed, which lets the second call write
    // into a buffer that is large enough. The row stride of 0 means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, f.rgba.data(), 0, nullptr)) {
        return {};
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, f.rgba.data(), 0, nullptr)) {
        // Failure gives an empty result, so a caller has to check for it before blaming the
        // decoder.
        return {};
    }
    out.resize(size);
    return out;
}

// One 16-byte directory record together with the bytes it describes. The optional fields change
// only what the directory claims, not where or how much data is written.
struct DirEntry {
    std::uint8_t width;  // 0 means 256
    std::uint8_t height;
    std::uint16_t planes;    // a cursor's hot spot x
    std::uint16_t bitCount;  // a cursor's hot spot y; 0 for an icon means "see the entry"
    Bytes data;
    std::optional<std::uint32_t> offset = std::nullopt;  // overrides where the data is said to be
    std::optional<std::uint32_t> size = std::nullopt;
};

Bytes iconFile(std::uint16_t type, const std::vector<DirEntry>& entries) {
    Bytes out;
    putLe16(out, 0);
    putLe16(out, type);
    putLe16(out, static_cast<std::uint32_t>(entries.size()));
    // Data begins after the 6-byte header and 16 bytes for each entry: at 22 for one entry, at 38
    // for two.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
    for (const DirEntry& e : entries) {
        out.insert(out.end(), {e.width, e.height, 0, 0});
        putLe16(out, e.planes);
        putLe16(out, e.bitCount);
        putLe32(out, e.size.value_or(static_cast<std::uint32_t>(e.data.size())));
        putLe32(out, e.offset.value_or(offset));
        // Advances by the real data size even when an entry overrides its own, so the entries
        // after it still point at their own data.
        offset += static_cast<std::uint32_t>(e.data.size());
    }
    for (const DirEntry& e : entries) {
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

// The directory repeats the size and depth of the DIB; tests that need the two to disagree alter
// the returned entry.
DirEntry icoEntry(const DibLayout& s) {
    return DirEntry{static_cast<std::uint8_t>(s.width), static_cast<std::uint8_t>(s.height), 1,
                    s.bits, iconDib(s)};
}

// ---- decoding and choosing entries ---------------------------------------------------------

struct IcoCase {
    std::string desc;
    Bytes file;
    std::optional<Frame> expected;
};

std::vector<IcoCase> iconCases() {
    std::vector<IcoCase> cases;
    // Puts the layout alone in an icon file, so these cases test pixel decoding without any choice
    // between entries.
    const auto single = [&](const char* desc, const DibLayout& s) {
        cases.push_back({desc, iconFile(1, {icoEntry(s)}), expectedIcon(s)});
    };
    single("1 bit 7x4, AND mask", {.width = 7, .height = 4, .bits = 1});
    single("4 bit 7x4, AND mask", {.width = 7, .height = 4, .bits = 4});
    single("8 bit 5x3, AND mask", {.bits = 8});
    single("24 bit 5x3, AND mask", {.bits = 24});
    single("32 bit 5x3 uses its alpha, not the mask", {.bits = 32});
    single("32 bit 5x3 with zero alpha uses the mask", {.bits = 32, .zeroAlpha = true});
    single("8 bit without its AND mask is opaque", {.bits = 8, .withMask = false});
    // At 33 pixels a mask row needs 33 bits and spills into a second 32-bit word, which catches a
    // wrong row stride.
    single("32 bit 33x2 (mask rows over 32 bits)", {.width = 33, .height = 2, .bits = 32});
    single("1 bit 33x2 (mask rows over 32 bits)", {.width = 33, .height = 2, .bits = 1});

    {
        const DibLayout small{.width = 16, .height = 16, .bits = 32, .seed = 1};
        const DibLayout big4{.width = 32, .height = 32, .bits = 4, .seed = 2};
        const DibLayout big8{.width = 32, .height = 32, .bits = 8, .seed = 3};
        // The 16 x 16 entry is the deepest yet must lose on size, and the 32 x 32 tie must go to 8
        // bits over 4. The winner is neither first nor last, so position alone cannot pass the
        // test.
        cases.push_back(
            {"the largest entry wins, then the deepest",
             iconFile(1, {icoEntry(small), icoEntry(big4), icoEntry(big8), icoEntry(small)}),
             expectedIcon(big8)});
    }
    {
        const DibLayout s48{.width = 48, .height = 48, .bits = 32, .seed = 1};
        const DibLayout s256{.width = 256, .height = 256, .bits = 1, .seed = 2};
        DirEntry e256 = icoEntry(s256);
        // Read literally, 0 would make this the smallest entry and the 48 x 48 one would win.
        e256.width = e256.height = 0;
        cases.push_back(
            {"a size byte of 0 means 256", iconFile(1, {icoEntry(s48), e256}), expectedIcon(s256)});
    }
    {
        const DibLayout s4{.width = 16, .height = 16, .bits = 4, .seed = 1};
        const DibLayout s32{.width = 16, .height = 16, .bits = 32, .seed = 2};
        DirEntry e4 = icoEntry(s4);
        DirEntry e32 = icoEntry(s32);
        // Size and directory depth now tie, so only the bit counts inside the DIBs can put the
        // second entry ahead of the first.
        e4.bitCount = e32.bitCount = 0;
        cases.push_back({"bit count 0 in the directory: the entry's own depth decides",
                         iconFile(1, {e4, e32}), expectedIcon(s32)});
    }
    {
        // The hot spots would rank the 8-bit entry first if read as bit counts.
        const DibLayout s8{.width = 16, .height = 16, .bits = 8, .seed = 1};
        const DibLayout s32{.width = 16, .height = 16, .bits = 32, .seed = 2};
        DirEntry e8 = icoEntry(s8);
        DirEntry e32 = icoEntry(s32);
        e8.planes = e8.bitCount = 40;
        e32.planes = e32.bitCount = 1;
        cases.push_back({"cursor: hot spots in the directory, depth from the entry",
                         iconFile(2, {e8, e32}), expectedIcon(s32)});
    }
    {
        const DibLayout small{.width = 16, .height = 16, .bits = 8, .seed = 1};
        const DibLayout big{.width = 32, .height = 32, .bits = 8, .seed = 2};
        DirEntry outside = icoEntry(big);
        // Adding the entry's size to this offset in 32 bits wraps round to a position inside the
        // file, so a bounds check done that way would accept the entry.
        outside.offset = 0xFFFFFF00;
        cases.push_back({"an entry starting past the end of the file is skipped",
                         iconFile(1, {outside, icoEntry(small)}), expectedIcon(small)});
        DirEntry tooLong = icoEntry(big);
        tooLong.size = 0xFFFFFFFF;
        cases.push_back({"an entry running past the end of the file is skipped",
                         iconFile(1, {tooLong, icoEntry(small)}), expectedIcon(small)});
        DirEntry empty = icoEntry(big);
        empty.size = 0;
        cases.push_back({"an empty entry is skipped", iconFile(1, {empty, icoEntry(small)}),
                         expectedIcon(small)});
        DirEntry broken = icoEntry(big);
        broken.data[0] = 7;  // header size 7: no DIB
        cases.push_back({"an entry that does not decode gives way to the next",
                         iconFile(1, {broken, icoEntry(small)}), expectedIcon(small)});
        DirEntry rle = icoEntry(big);
        rle.data[16] = 1;  // BI_RLE8
        cases.push_back({"a run-length coded entry is refused", iconFile(1, {rle, icoEntry(small)}),
                         expectedIcon(small)});
        // Every candidate fails here, one on its contents and one on its bounds, so the result
        // must be empty and not a partial image.
        cases.push_back({"no entry decodes", iconFile(1, {broken, outside}), std::nullopt});
    }
    return cases;
}

class IcoDecode : public testing::TestWithParam<IcoCase> {};

TEST_P(IcoDecode, PicksAndDecodesTheRightEntry) {
    const IcoCase& c = GetParam();
    const auto image = decodeWithBudget(detail::decodeIco, c.file);
    // Fatal on purpose: once both sides agree, a decoded image guarantees that c.expected holds a
    // frame to dereference below.
    ASSERT_EQ(image.has_value(), c.expected.has_value());
    if (image) {
        ASSERT_EQ(image->frames.size(), 1u);
        EXPECT_TRUE(samePixels(image->frames.front(), *c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IcoDecode, testing::ValuesIn(iconCases()));

// Goes through the general decode entry point instead of decodeIco, so it also covers recognising
// the format from type 1 (icon) and type 2 (cursor).
TEST(IcoDecode, RecognisedAsIconAndCursor) {
    const DibLayout s{.bits = 32};
    for (std::uint16_t type : {1, 2}) {
        const auto image = decode(iconFile(type, {icoEntry(s)}));
        ASSERT_TRUE(image.has_value()) << type;
        EXPECT_TRUE(samePixels(image->frames.front(), expectedIcon(s)));
    }
}

// These need the PNG decoder (imaging/png.cpp).
TEST(IcoPng, PngEntryDecodes) {
    const Frame source = patternFrame(5, 3);
    const Bytes png = pngFile(source);
    ASSERT_FALSE(png.empty());
    const auto image =
        decodeWithBudget(detail::decodeIco, iconFile(1, {DirEntry{5, 3, 1, 32, png}}));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(samePixels(image->frames.front(), source));
}

// The PNG entry has a directory bit count of 0 against 32 for the DIB, so it can win only if size
// is compared before depth.
TEST(IcoPng, LargestPngEntryWinsOverASmallerDib) {
    const Frame source = patternFrame(32, 32);
    const DibLayout small{.width = 16, .height = 16, .bits = 32};
    const auto image = decodeWithBudget(
        detail::decodeIco, iconFile(1, {icoEntry(small), DirEntry{32, 32, 1, 0, pngFile(source)}}));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(samePixels(image->frames.front(), source));
}

// ---- hostile input ---------------------------------------------------------------------------

TEST(IcoHostile, EveryCutGivesNothing) {
    // One entry: any cut leaves the entry running past the end, or the directory incomplete.
    const Bytes file = iconFile(1, {icoEntry({.width = 7, .height = 4, .bits = 4})});
    // Stops one short of the full size, because the uncut file is valid and would decode.
    for (std::size_t cut = 0; cut < file.size(); ++cut) {
        EXPECT_FALSE(decodeWithBudget(detail::decodeIco, ByteView(file).first(cut)).has_value())
            << cut;
    }
}

// The well-formed base that the field cases below damage one or two fields at a time.
Bytes validIcon() {
    return iconFile(1, {icoEntry({.bits = 8})});
}

// The DIB starts at byte 22 of a one-entry file.
constexpr std::size_t kDibAt = 22;

class IcoHostileField : public testing::TestWithParam<HostileCase> {};

TEST_P(IcoHostileField, GivesNothingWithoutAllocating) {
    expectHostileFile(detail::decodeIco, GetParam());
}

// Offsets into the file: 0 reserved, 2 type, 4 entry count, 12 directory bit count, 14 data size,
// 18 data offset. Inside the DIB, width is at +4, height at +8 and bit count at +14. The stored
// height counts the mask too, so 60000 stands for 30000 rows, and 1 halves to no rows at all.
INSTANTIATE_TEST_SUITE_P(
    Fields, IcoHostileField,
    testing::Values(
        HostileCase{"empty", {}}, HostileCase{"five bytes", {0, 0, 1, 0, 1}},
        HostileCase{"reserved not 0", withField(validIcon(), 0, 1, 2)},
        HostileCase{"type 0", withField(validIcon(), 2, 0, 2)},
        HostileCase{"type 3", withField(validIcon(), 2, 3, 2)},
        HostileCase{"no entries", withField(validIcon(), 4, 0, 2)},
        HostileCase{"offset at the end of the file",
                    withField(validIcon(), 18, static_cast<std::uint32_t>(validIcon().size()), 4)},
        HostileCase{"offset and size wrap around",
                    withField(withField(validIcon(), 18, 0xFFFFFFFF, 4), 14, 0xFFFFFFFF, 4)},
        HostileCase{"DIB width 65535", withField(validIcon(), kDibAt + 4, 65535, 4)},
        HostileCase{"DIB 30000 x 30000 in a few bytes",
                    withField(withField(validIcon(), kDibAt + 4, 30000, 4), kDibAt + 8, 60000, 4)},
        HostileCase{"DIB height 1: no colour rows", withField(validIcon(), kDibAt + 8, 1, 4)},
        HostileCase{"DIB height INT32_MIN", withField(validIcon(), kDibAt + 8, 0x80000000, 4)},
        HostileCase{"DIB header size past the entry", withField(validIcon(), kDibAt, 0x10000, 4)},
        HostileCase{"DIB bit count 0 in the entry and the directory",
                    withField(withField(validIcon(), kDibAt + 14, 0, 2), 12, 0, 2)},
        HostileCase{"PNG signature then nothing",
                    iconFile(1, {DirEntry{8, 8, 1, 0,
                                          Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}}})}));

TEST(IcoHostile, ManyEntriesPointingAtOneBrokenDibFinishQuickly) {
    Bytes dib = iconDib({.width = 255, .height = 255, .bits = 32});
    // Half of the DIB is about 134 KB, while its colour rows alone need 255 * 255 * 4 = 260100
    // bytes.
    dib.resize(dib.size() / 2);  // colour rows cut short
    std::vector<DirEntry> entries;
    for (int i = 0; i < 65535; ++i) {
        // The entries carry no data, so iconFile writes just the directory. They all point at the
        // byte after it, 6 + 16 * 65535 = 1048566, where the single DIB is appended below. 65535
        // is the most the 16-bit count can express.
        entries.push_back(
            DirEntry{255, 255, 1, 32, {}, 6 + 16 * 65535, static_cast<std::uint32_t>(dib.size())});
    }
    Bytes file = iconFile(1, entries);
    file.insert(file.end(), dib.begin(), dib.end());
    PixelBudget budget;
    EXPECT_FALSE(detail::decodeIco(file, {}, budget).image);
    // Failed attempts must leave the pixel budget whole; a small loss on each would add up over
    // 65535 entries.
    EXPECT_EQ(budget.remaining(), kMaxPixelBytes);
}

}  // namespace
}  // namespace sorvane::imaging
