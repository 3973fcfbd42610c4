// PCX files written from a known pattern, in every layout the decoder reads.
#pragma once

#include <cstdint>

#include "fixtures.h"
#include "imaging/image.h"

namespace sorvane::imaging::fixtures {

// Builds PCX files in memory along with the picture a decoder is expected to read from them. A
// PcxCase describes one layout, and both buildPcx() and expectedFrame() work from it. The two
// agree because they take their samples from planeValue() and their palette colours from
// egaEntry() and vgaEntry(), so a change to either source reaches the file and the expectation
// together. buildPcx() writes the header, then the run-length coded body, then the optional
// 256-colour palette.
inline Rgba egaEntry(std::uint32_t i) {
    return mixColour(i, 500);
}
inline Rgba vgaEntry(std::uint32_t i) {
    return mixColour(i, 600);
}

struct PcxCase {
    const char* desc;
    std::uint8_t bits = 8;
    std::uint8_t planes = 1;
    std::uint32_t width = 7;
    std::uint32_t height = 4;
    std::uint16_t xMin = 0;
    std::uint16_t yMin = 0;
    std::uint16_t extraBytesPerLine = 0;  // beyond the usual even length
    bool vgaPalette = false;
    std::uint8_t vgaMarker = 0x0C;
    bool runsCrossLines = false;  // encode the body as one stream, not line by line
};

// The length of one plane's row, rounded up to whole bytes and then to an even count: 7 pixels of
// 8 bits need 7 bytes and get 8, while 7 pixels of 1 bit need 1 and get 2.
inline std::size_t bytesPerLine(const PcxCase& c) {
    const std::size_t needed = (std::size_t{c.width} * c.bits + 7) / 8;
    return needed + needed % 2 + c.extraBytesPerLine;
}

// The value of plane `p` at pixel (x, y): an 8-bit channel, or a slice of the colour index.
inline std::uint32_t planeValue(const PcxCase& c, std::uint32_t x, std::uint32_t y, unsigned p) {
    const std::uint32_t m = mix(x, y);
    if (c.bits == 8) {
        return (m >> (8 * p)) & 0xFF;
    }
    // With 1 bit and 4 planes the index is below 16 and plane p holds its bit p: index 10 gives 0,
    // 1, 0, 1 for planes 0 to 3.
    const std::uint32_t index = m % (1u << (c.bits * c.planes));
    return (index >> (p * c.bits)) & ((1u << c.bits) - 1);
}

inline Rgba expectedPixel(const PcxCase& c, std::uint32_t x, std::uint32_t y) {
    if (c.bits == 8 && c.planes >= 3) {
        return Rgba{
            static_cast<std::uint8_t>(planeValue(c, x, y, 0)),
            static_cast<std::uint8_t>(planeValue(c, x, y, 1)),
            static_cast<std::uint8_t>(planeValue(c, x, y, 2)),
            c.planes == 4 ? static_cast<std::uint8_t>(planeValue(c, x, y, 3)) : std::uint8_t{0xFF}};
    }
    std::uint32_t index = 0;
    for (unsigned p = 0; p < c.planes; ++p) {
        index |= planeValue(c, x, y, p) << (p * c.bits);
    }
    if (c.bits == 8) {
        const auto grey = static_cast<std::uint8_t>(index);
        // With any other marker the palette is expected to be ignored and the index shown as a
        // grey level.
        return c.vgaPalette && c.vgaMarker == 0x0C ? vgaEntry(index) : Rgba{grey, grey, grey, 0xFF};
    }
    if (c.bits == 1 && c.planes == 1) {
        return index == 1 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
    }
    return egaEntry(index);
}

inline Frame expectedFrame(const PcxCase& c) {
    return paintedFrame(c.width, c.height,
                        [&c](std::uint32_t x, std::uint32_t y) { return expectedPixel(c, x, y); });
}

inline Bytes scanline(const PcxCase& c, std::uint32_t y) {
    const std::size_t bpl = bytesPerLine(c);
    Bytes line(bpl * c.planes, 0);
    for (unsigned p = 0; p < c.planes; ++p) {
        for (std::uint32_t x = 0; x < c.width; ++x) {
            const std::uint32_t v = planeValue(c, x, y, p);
            const std::size_t bit = std::size_t{x} * c.bits;
            // The leftmost pixel takes the high bits: with 2 bits, x = 1 starts at bit 2 and
            // shifts by 4. The OR relies on the line starting out zeroed.
            line[p * bpl + bit / 8] |= static_cast<std::uint8_t>(v << (8 - c.bits - bit % 8));
        }
    }
    return line;
}

// Runs of up to 63; a single byte under 0xC0 stands for itself.
inline void encodeRuns(const Bytes& data, Bytes& out) {
    for (std::size_t i = 0; i < data.size();) {
        std::size_t n = 1;
        while (i + n < data.size() && n < 63 && data[i + n] == data[i]) {
            ++n;
        }
        // A lone 0xC5 would read as a run count, so it is written as 0xC1 0xC5. The count has six
        // bits, hence the limit of 63.
        if (n > 1 || data[i] >= 0xC0) {
            out.push_back(static_cast<std::uint8_t>(0xC0 | n));
        }
        out.push_back(data[i]);
        i += n;
    }
}

inline Bytes header(const PcxCase& c) {
    Bytes h(128, 0);
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = c.bits;
    setLe(h, 4, c.xMin, 2);
    setLe(h, 6, c.yMin, 2);
    // The maximum is inclusive: 7 columns starting at 0 end at 6.
    setLe(h, 8, c.xMin + c.width - 1, 2);
    setLe(h, 10, c.yMin + c.height - 1, 2);
    setLe(h, 12, 72, 2);
    setLe(h, 14, 72, 2);
    for (std::uint32_t i = 0; i < 16; ++i) {
        const Rgba p = egaEntry(i);
        std::copy(p.begin(), p.begin() + 3, h.begin() + 16 + i * 3);
    }
    h[65] = c.planes;
    setLe(h, 66, static_cast<std::uint32_t>(bytesPerLine(c)), 2);
    setLe(h, 68, 1, 2);
    return h;
}

inline Bytes body(const PcxCase& c) {
    Bytes out;
    Bytes all;
    for (std::uint32_t y = 0; y < c.height; ++y) {
        const Bytes line = scanline(c, y);
        if (c.runsCrossLines) {
            all.insert(all.end(), line.begin(), line.end());
        } else {
            encodeRuns(line, out);
        }
    }
    if (c.runsCrossLines) {
        encodeRuns(all, out);
    }
    return out;
}

inline Bytes buildPcx(const PcxCase& c) {
    Bytes out = header(c);
    const Bytes b = body(c);
    out.insert(out.end(), b.begin(), b.end());
    if (c.vgaPalette) {
        out.push_back(c.vgaMarker);
        for (std::uint32_t i = 0; i < 256; ++i) {
            const Rgba p = vgaEntry(i);
            out.insert(out.end(), p.begin(), p.begin() + 3);
        }
    }
    return out;
}

}  // namespace sorvane::imaging::fixtures
