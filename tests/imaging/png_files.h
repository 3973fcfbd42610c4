// PNG files written with libpng itself from samples, or chunk by chunk for the files libpng would
// not write.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/image.h"

namespace sorvane::imaging::fixtures {

// Produces PNG files in memory by two routes. On the first, a PngLayout describes the picture,
// makeSamples() invents values that fit it, and writePng() packs them into rows and has libpng
// write them; a test keeps the samples to work out what a decoder should return. On the second,
// signature(), ihdr() and putChunk() let a test lay down the bytes itself, in an order or with a
// checksum of its own choosing. The layout passed to makeSamples() and writePng() must be the
// same, since the samples carry no size or channel count.
struct PngLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;       // tRNS of a palette image
    std::optional<png_color_16> transparent;  // tRNS of a grey or RGB image
};

inline int channelsOf(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

// The samples of a picture before packing: one value (within the bit depth) per channel.
using Samples = std::vector<std::uint16_t>;

// The generator starts from a fixed state, so equal layouts give equal samples. A palette picture
// draws indices below the palette's size, so the palette needs at least one entry; other pictures
// use the full range of the bit depth, such as 0 to 15 for 4 bits.
inline Samples makeSamples(const PngLayout& layout) {
    const int channels = channelsOf(layout.colorType);
    const std::uint32_t limit = layout.colorType == PNG_COLOR_TYPE_PALETTE
                                    ? static_cast<std::uint32_t>(layout.palette.size())
                                    : (1u << layout.bitDepth);
    Samples samples(std::size_t{layout.width} * layout.height * channels);
    std::uint32_t state = 12345;
    for (auto& s : samples) {
        // The low bits of a generator like this repeat after short cycles, so the lowest eight are
        // dropped before the remainder is taken.
        state = state * 1103515245u + 12345u;
        s = static_cast<std::uint16_t>((state >> 8) % limit);
    }
    if (layout.transparent) {  // every third pixel gets the transparent colour
        const png_color_16& t = *layout.transparent;
        for (std::uint32_t i = 0; i < layout.width * layout.height; i += 3) {
            if (channels == 1) {
                samples[i] = t.gray;
            } else {
                // Pixels are taken to be three samples wide here, which holds for RGB, the other
                // colour type that may carry a single transparent colour.
                samples[i * 3] = t.red;
                samples[i * 3 + 1] = t.green;
                samples[i * 3 + 2] = t.blue;
            }
        }
    }
    return samples;
}

// Rows as PNG stores them: big-endian 16-bit samples, sub-byte samples packed high bits first.
inline std::vector<Bytes> packRows(const PngLayout& layout, const Samples& samples) {
    const int channels = channelsOf(layout.colorType);
    const std::size_t perRow = std::size_t{layout.width} * channels;
    // Each row is rounded up to whole bytes: 5 grey pixels of 2 bits are 10 bits and take 2 bytes.
    // The bytes start at zero because sub-byte samples are ORed in.
    std::vector<Bytes> rows(layout.height, Bytes((perRow * layout.bitDepth + 7) / 8));
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        for (std::size_t i = 0; i < perRow; ++i) {
            const std::uint16_t v = samples[y * perRow + i];
            if (layout.bitDepth == 16) {
                rows[y][i * 2] = static_cast<std::uint8_t>(v >> 8);
                rows[y][i * 2 + 1] = static_cast<std::uint8_t>(v);
            } else {
                const std::size_t bit = i * layout.bitDepth;
                // For 2-bit samples, i = 1 starts at bit 2 and shifts by 4, just below the first
                // sample; for 8-bit samples the shift is always 0.
                const int shift = 8 - layout.bitDepth - static_cast<int>(bit % 8);
                rows[y][bit / 8] |= static_cast<std::uint8_t>(v << shift);
            }
        }
    }
    return rows;
}

// libpng's write callback: the pointer it gets back is the Bytes that writeWithLibpng()
// registered, so the file grows there piece by piece.
inline void appendOutput(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng long-jumps on errors: the setjmp lives here, in a frame with plain pointers only.
inline bool writeWithLibpng(png_structp png, png_infop info, const PngLayout* layout,
                            png_bytepp rows, Bytes* out) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, out, appendOutput, nullptr);
    png_set_check_for_invalid_index(png, 0);  // lets a test write indices past the palette
    // The header is set first because libpng checks the palette against its colour type and bit
    // depth.
    png_set_IHDR(png, info, layout->width, layout->height, layout->bitDepth, layout->colorType,
                 layout->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!layout->palette.empty()) {
        png_set_PLTE(png, info, layout->palette.data(), static_cast<int>(layout->palette.size()));
    }
    if (!layout->paletteAlpha.empty()) {
        png_set_tRNS(png, info, layout->paletteAlpha.data(),
                     static_cast<int>(layout->paletteAlpha.size()), nullptr);
    }
    if (layout->transparent) {
        png_set_tRNS(png, info, nullptr, 0, &*layout->transparent);
    }
    png_write_info(png, info);
    // Takes the full rows even for an interlaced file; libpng makes the Adam7 passes over them
    // itself.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// The row pointers point into packed, which must stay alive and unresized until libpng has
// finished. If libpng fails, the test is marked as failed but still continues, with whatever bytes
// had been written by then.
inline Bytes writePng(const PngLayout& layout, const Samples& samples) {
    std::vector<Bytes> packed = packRows(layout, samples);
    std::vector<png_bytep> rows;
    for (auto& row : packed) {
        rows.push_back(row.data());
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    const bool ok = writeWithLibpng(png, info, &layout, rows.data(), &out);
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(ok);
    return out;
}

inline void put32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

// The type must have at least four characters, as exactly four are copied. With badCrc the lowest
// bit of the checksum is flipped, so it is certain not to match.
inline void putChunk(Bytes& out, const char* type, const Bytes& data, bool badCrc = false) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(badCrc ? crc ^ 1 : crc));
}

inline Bytes signature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

// Only the 13 data bytes, to be wrapped by putChunk(). The last zero means not interlaced.
inline Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType) {
    Bytes data;
    put32(data, w);
    put32(data, h);
    data.insert(data.end(), {depth, colorType, 0, 0, 0});
    return data;
}

}  // namespace sorvane::imaging::fixtures
