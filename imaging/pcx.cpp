// Our own PCX decoder.
//
// How unusual files are read:
// - The run-length body is one stream: a run that crosses the end of a scanline carries on into
//   the next one (some writers do this), and whatever runs past the last scanline is dropped.
// - A body cut short gives no picture.
// - 8 bits in one plane: the 256-colour palette after a 0x0C byte at the very end of the file, or
//   a grey ramp when there is none. 1 bit in one plane: 0 black, 1 white. Other depths under
//   8 bits (1, 2 or 4 bits in up to 4 planes, at most 16 colours): the header's 16-colour palette.
//   8 bits in three planes: RGB; in four planes: RGBA.
#include <algorithm>
#include <array>
#include <vector>

#include "imaging/bmp_internal.h"
#include "imaging/codecs.h"
#include "imaging/rows.h"

namespace sorvane::imaging {
namespace {

using detail::Outcome;
using detail::OutputPlan;
using detail::planOutput;
using detail::readLe16;
using detail::RowSink;

constexpr std::size_t kHeaderSize = 128;
constexpr std::uint8_t kManufacturer = 0x0A;
constexpr std::uint8_t kRunLengthEncoding = 1;
constexpr std::size_t kHeaderPaletteAt = 16;
constexpr std::size_t kVgaPaletteSize = 769;  // marker byte and 256 RGB triples
constexpr std::uint8_t kVgaPaletteMarker = 0x0C;
constexpr std::uint64_t kLongestRun = 63;

using Rgba = std::array<std::uint8_t, 4>;
using Palette = std::array<Rgba, 256>;

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bitsPerPixel = 0;
    unsigned planes = 0;
    std::size_t bytesPerLine = 0;  // for each plane

    bool grey() const { return bitsPerPixel == 8 && planes == 1; }
    bool trueColour() const { return bitsPerPixel == 8 && planes >= 3; }
};

// Depths and plane counts the format has; not all of them are supported below.
bool known(unsigned bits, unsigned planes) {
    return (bits == 1 || bits == 2 || bits == 4 || bits == 8) && planes >= 1 && planes <= 4;
}

bool supported(unsigned bits, unsigned planes) {
    if (bits == 8) {
        return planes == 1 || planes == 3 || planes == 4;
    }
    return (bits == 1 || bits == 2 || bits == 4) && planes >= 1 && bits * planes <= 4;
}

Outcome<Header> parseHeader(ByteView bytes) {
    if (bytes.empty() || bytes[0] != kManufacturer) {
        return DecodeError::NotAPicture;
    }
    if (bytes.size() < kHeaderSize) {
        return DecodeError::Truncated;
    }
    if (bytes[2] != kRunLengthEncoding) {
        return DecodeError::Unsupported;  // uncompressed bodies are not part of the format we read
    }
    const std::uint32_t xMin = readLe16(bytes, 4);
    const std::uint32_t yMin = readLe16(bytes, 6);
    const std::uint32_t xMax = readLe16(bytes, 8);  // the window is inclusive
    const std::uint32_t yMax = readLe16(bytes, 10);
    if (xMax < xMin || yMax < yMin) {
        return DecodeError::Corrupt;
    }
    Header header;
    header.width = xMax - xMin + 1;
    header.height = yMax - yMin + 1;
    header.bitsPerPixel = bytes[3];
    header.planes = bytes[65];
    header.bytesPerLine = readLe16(bytes, 66);
    if (!supported(header.bitsPerPixel, header.planes)) {
        return known(header.bitsPerPixel, header.planes) ? DecodeError::Unsupported
                                                         : DecodeError::Corrupt;
    }
    if (header.bytesPerLine < (std::uint64_t{header.width} * header.bitsPerPixel + 7) / 8) {
        return DecodeError::Corrupt;
    }
    return header;
}

Palette headerPalette(ByteView bytes, const Header& header) {
    Palette palette;
    palette.fill(Rgba{0, 0, 0, 0xFF});
    if (header.bitsPerPixel == 1 && header.planes == 1) {
        palette[1] = Rgba{0xFF, 0xFF, 0xFF, 0xFF};
        return palette;
    }
    for (std::size_t i = 0; i < 16; ++i) {
        const std::size_t at = kHeaderPaletteAt + i * 3;
        palette[i] = Rgba{bytes[at], bytes[at + 1], bytes[at + 2], 0xFF};
    }
    return palette;
}

// Reads the run-length body as one stream of bytes.
class RunReader {
public:
    explicit RunReader(ByteView body) : body_(body) {}

    // Fills `out` completely, or returns false when the body ends first.
    bool read(std::span<std::uint8_t> out) {
        std::size_t filled = 0;
        while (filled < out.size()) {
            if (pending_ == 0) {
                if (!nextRun()) {
                    return false;
                }
                continue;
            }
            if (pending_ == 1) {
                out[filled++] = value_;  // noisy pictures are mostly single bytes: skip the fill
                pending_ = 0;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(pending_, out.size() - filled);
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), n, value_);
            filled += n;
            pending_ -= static_cast<unsigned>(n);
        }
        return true;
    }

    // Passes over `count` bytes of the stream, or returns false when the body ends first.
    bool skip(std::uint64_t count) {
        while (count > 0) {
            if (pending_ == 0 && !nextRun()) {
                return false;
            }
            const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(pending_, count));
            count -= n;
            pending_ -= n;
        }
        return true;
    }

    std::size_t position() const { return position_; }

private:
    bool nextRun() {
        if (position_ >= body_.size()) {
            return false;
        }
        const std::uint8_t byte = body_[position_++];
        if ((byte & 0xC0) != 0xC0) {
            pending_ = 1;
            value_ = byte;
            return true;
        }
        if (position_ >= body_.size()) {
            return false;
        }
        pending_ = byte & 0x3F;
        value_ = body_[position_++];
        return true;
    }

    ByteView body_;
    std::size_t position_ = 0;
    unsigned pending_ = 0;
    std::uint8_t value_ = 0;
};

// The first `count` pixels of a scanline (all its planes).
void convertRow(const std::uint8_t* line, const Header& header, const Palette& palette,
                std::uint32_t count, std::uint8_t* out) {
    const std::size_t bpl = header.bytesPerLine;
    const unsigned bits = header.bitsPerPixel;
    for (std::size_t x = 0; x < count; ++x, out += 4) {
        if (header.trueColour()) {
            out[0] = line[x];
            out[1] = line[bpl + x];
            out[2] = line[2 * bpl + x];
            out[3] = header.planes == 4 ? line[3 * bpl + x] : 0xFF;
        } else if (header.grey()) {
            std::copy(palette[line[x]].begin(), palette[line[x]].end(), out);
        } else {
            const std::size_t bit = x * bits;
            const unsigned shift = 8 - bits - bit % 8;
            unsigned index = 0;
            for (unsigned p = 0; p < header.planes; ++p) {
                const unsigned value = (line[p * bpl + bit / 8] >> shift) & ((1u << bits) - 1);
                index |= value << (p * bits);
            }
            std::copy(palette[index].begin(), palette[index].end(), out);
        }
    }
}

// The 256-colour palette after the body, or the grey ramp when there is none. Where the body
// ends is found by passing over its runs first, so the palette is known before the first row
// is shown and a clipped decode shows the colours the whole one does.
Palette vgaPalette(ByteView bytes, std::uint64_t bodyBytes) {
    Palette palette;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto level = static_cast<std::uint8_t>(i);
        palette[i] = Rgba{level, level, level, 0xFF};
    }
    const ByteView body = bytes.subspan(kHeaderSize);
    RunReader scan(body);
    const std::size_t bodyEnd = scan.skip(bodyBytes) ? scan.position() : body.size();
    if (body.size() < bodyEnd + kVgaPaletteSize ||
        bytes[bytes.size() - kVgaPaletteSize] != kVgaPaletteMarker) {
        return palette;  // no palette after the body
    }
    const std::uint8_t* table = bytes.data() + bytes.size() - kVgaPaletteSize + 1;
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = Rgba{table[i * 3], table[i * 3 + 1], table[i * 3 + 2], 0xFF};
    }
    return palette;
}

}  // namespace

namespace detail {

DecodeResult decodePcx(ByteView bytes, const DecodeOptions& options, PixelBudget& budget) {
    auto header = parseHeader(bytes);
    if (!header) {
        return failure(header.error());
    }
    const std::uint32_t width = header->width;
    const std::uint32_t height = header->height;
    const OutputPlan plan = planOutput(width, height, options);
    if (!mayAllocateFrame(plan.width, plan.height)) {
        return failure(DecodeError::TooLarge, width, height);
    }
    // A two-byte run gives at most 63 bytes: refuse a body too small for the rows needed
    // before allocating for them.
    const std::size_t lineBytes = header->bytesPerLine * header->planes;
    const std::uint64_t needed = std::uint64_t{lineBytes} * plan.sourceRows;
    const std::uint64_t fewestBodyBytes = needed / kLongestRun * 2 + (needed % kLongestRun != 0);
    const ByteView body = bytes.subspan(kHeaderSize);
    if (body.size() < fewestBodyBytes) {
        return failure(DecodeError::Truncated, width, height);
    }
    const Palette palette = header->grey() ? vgaPalette(bytes, std::uint64_t{lineBytes} * height)
                                           : headerPalette(bytes, *header);
    const std::uint32_t inputWidth = plan.factor == 1 ? plan.width : width;
    auto sink = RowSink::make(plan, inputWidth, budget);
    if (!sink) {
        return failure(sink.error(), width, height);
    }
    RunReader reader(body);
    std::vector<std::uint8_t> line(lineBytes);
    while (!sink->done()) {
        if (!reader.read(line)) {
            return failure(DecodeError::Truncated, width, height);
        }
        convertRow(line.data(), *header, palette, inputWidth, sink->row());
        sink->push();
    }
    return stillPicture(sink->finish(), width, height);
}

}  // namespace detail
}  // namespace sorvane::imaging
