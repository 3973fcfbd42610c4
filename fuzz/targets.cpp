#include "fuzz/targets.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "imaging/codecs.h"
#include "imaging/image.h"
#include "imaging/rows.h"

namespace sorvane::fuzz {
namespace {

using imaging::ByteView;
using imaging::DecodeOptions;
using imaging::DecodeResult;
using imaging::Extent;
using imaging::Frame;

// A broken promise: libFuzzer reports the abort with the input that caused it.
void expect(bool promise) {
    if (!promise) {
        std::abort();
    }
}

// The most pixels a picture sent through BMP may have: big pictures are fine, re-encoding them
// only slows the fuzzer down. The format harnesses, whose work is the decoders', send only small
// ones, as the round trip would otherwise take most of their time.
constexpr std::uint64_t kMostPixelsRoundTripped = std::uint64_t{1} << 20;
constexpr std::uint64_t kMostPixelsRoundTrippedAside = 4096;

bool fewerPixelsThan(const Frame& frame, std::uint64_t pixels) {
    return std::uint64_t{frame.width} * frame.height <= pixels;
}

// Colours must match exactly; alpha too, except that a BMP whose alpha is zero everywhere reads
// back opaque, as BMP readers commonly take an all-zero alpha channel for an unused one.
bool samePicture(const Frame& written, const Frame& read) {
    if (written.width != read.width || written.height != read.height) {
        return false;
    }
    bool anyAlpha = false;
    for (std::size_t i = 3; i < written.rgba.size(); i += 4) {
        anyAlpha = anyAlpha || written.rgba[i] != 0;
    }
    for (std::size_t i = 0; i < written.rgba.size(); ++i) {
        const bool alpha = i % 4 == 3;
        if (alpha && !anyAlpha) {
            if (read.rgba[i] != 0xFF) {
                return false;
            }
        } else if (written.rgba[i] != read.rgba[i]) {
            return false;
        }
    }
    return true;
}

// The writer must keep every pixel: the tool saves every sample as BMP.
void expectBmpRoundTrip(const Frame& frame) {
    const auto again = imaging::decode(imaging::encodeBmp(frame));
    expect(again.has_value() && samePicture(frame, again->frames.front()));
}

void expectConsistentFrames(const imaging::Image& image) {
    expect(!image.frames.empty());
    for (const Frame& frame : image.frames) {
        expect(frame.width > 0 && frame.height > 0);
        expect(frame.width == image.width() && frame.height == image.height());
        expect(frame.rgba.size() == std::size_t{frame.width} * frame.height * 4);
    }
}

bool samePixels(const Frame& a, const Frame& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

Frame topLeft(const Frame& frame, std::uint32_t width, std::uint32_t height) {
    Frame part;
    part.width = std::min(width, frame.width);
    part.height = std::min(height, frame.height);
    part.rgba.resize(std::size_t{part.width} * part.height * 4);
    for (std::uint32_t y = 0; y < part.height; ++y) {
        std::memcpy(part.pixel(0, y), frame.pixel(0, y), std::size_t{part.width} * 4);
    }
    return part;
}

// The whole frame's rows reduced as a streaming decode reduces them.
Frame reduced(const Frame& whole, const DecodeOptions& options) {
    const auto plan = imaging::detail::planOutput(whole.width, whole.height, options);
    imaging::PixelBudget budget;
    auto sink = imaging::detail::RowSink::make(plan, whole.width, budget);
    expect(static_cast<bool>(sink));
    for (std::uint32_t y = 0; !sink->done(); ++y) {
        std::memcpy(sink->row(), whole.pixel(0, y), std::size_t{whole.width} * 4);
        sink->push();
    }
    return sink->finish();
}

DecodeResult decodeWith(imaging::detail::Decoder decoder, ByteView bytes,
                        const DecodeOptions& options) {
    imaging::PixelBudget budget;
    return decoder(bytes, options, budget);
}

// How a format's clip and fit relate to its whole decode.
struct FormatRules {
    imaging::detail::Decoder decoder;
    bool boxReduced;  // a fit averages boxes of the whole picture's rows (else: JPEG's own
                      // reduced decode, or GIF's full size)
    bool onePicture;  // false for icons: a clip may pick an entry the whole decode could not
    bool animated;    // GIF: a clip may keep frames the whole decode lost to a fault below it
};

FormatRules rulesOf(Harness harness) {
    using namespace imaging::detail;
    switch (harness) {
        case Harness::Bmp:
            return {decodeBmp, true, true, false};
        case Harness::Ico:
            return {decodeIco, false, false, false};
        case Harness::Pcx:
            return {decodePcx, true, true, false};
        case Harness::Png:
            return {decodePng, true, true, false};
        case Harness::Jpeg:
            return {decodeJpeg, false, true, false};
        case Harness::Gif:
        case Harness::Decode:
            break;
    }
    return {decodeGif, false, true, true};
}

void expectClipAgrees(const FormatRules& format, const imaging::Image& whole,
                      const imaging::Image& clipped, Extent clip) {
    if (!format.onePicture) {
        return;
    }
    const std::size_t frames = whole.frames.size();
    expect(format.animated ? clipped.frames.size() >= frames : clipped.frames.size() == frames);
    for (std::size_t i = 0; i < frames; ++i) {
        expect(samePixels(clipped.frames[i], topLeft(whole.frames[i], clip.width, clip.height)));
    }
}

void expectFitAgrees(const FormatRules& format, const imaging::Image& whole,
                     const imaging::Image& fitted, const DecodeOptions& fit) {
    if (!format.onePicture) {
        return;
    }
    const Frame& first = whole.frames.front();
    const Extent needed = imaging::detail::fittedSize(first.width, first.height, *fit.fit);
    expect(fitted.width() >= std::min(needed.width, first.width) && fitted.width() <= first.width);
    expect(fitted.height() >= std::min(needed.height, first.height) &&
           fitted.height() <= first.height);
    if (format.boxReduced) {
        // A picture its decoder had to hold whole comes back whole when the budget cannot take
        // the reduced copy as well.
        expect(samePixels(fitted.frames.front(), first) ||
               samePixels(fitted.frames.front(), reduced(first, fit)));
    } else if (format.animated) {
        expect(fitted.frames.size() == whole.frames.size());
        for (std::size_t i = 0; i < whole.frames.size(); ++i) {
            expect(samePixels(fitted.frames[i], whole.frames[i]));
        }
    }
}

void exerciseFormat(const FormatRules& format, ByteView bytes) {
    const DecodeResult whole = decodeWith(format.decoder, bytes, {});
    // A clip and a box that cut into the picture the header claims, whatever its size.
    const Extent claimed{std::max(whole.fullWidth, 1u), std::max(whole.fullHeight, 1u)};
    const Extent clip{(claimed.width + 1) / 2, (claimed.height + 2) / 3};
    const DecodeOptions clipOnly{clip, std::nullopt};
    const DecodeOptions fitOnly{std::nullopt, Extent{claimed.width / 3, claimed.height / 2}};
    const DecodeResult clipped = decodeWith(format.decoder, bytes, clipOnly);
    const DecodeResult fitted = decodeWith(format.decoder, bytes, fitOnly);
    if (clipped.image) {
        expectConsistentFrames(*clipped.image);
    }
    if (fitted.image) {
        expectConsistentFrames(*fitted.image);
    }
    if (!whole.image) {
        return;
    }
    expectConsistentFrames(*whole.image);
    expect(clipped.image.has_value() && fitted.image.has_value());
    expectClipAgrees(format, *whole.image, *clipped.image, clip);
    expectFitAgrees(format, *whole.image, *fitted.image, fitOnly);
    if (fewerPixelsThan(whole.image->frames.front(), kMostPixelsRoundTrippedAside)) {
        expectBmpRoundTrip(whole.image->frames.front());
    }
}

}  // namespace

std::optional<Harness> harnessNamed(std::string_view name) {
    constexpr std::array<std::pair<std::string_view, Harness>, 7> kNames{{
        {"decode", Harness::Decode},
        {"bmp", Harness::Bmp},
        {"ico", Harness::Ico},
        {"pcx", Harness::Pcx},
        {"png", Harness::Png},
        {"jpeg", Harness::Jpeg},
        {"gif", Harness::Gif},
    }};
    for (const auto& [known, harness] : kNames) {
        if (known == name) {
            return harness;
        }
    }
    return std::nullopt;
}

void runOnce(Harness harness, const std::uint8_t* data, std::size_t size) {
    const ByteView bytes(data, size);
    if (harness != Harness::Decode) {
        exerciseFormat(rulesOf(harness), bytes);
        return;
    }
    const auto image = imaging::decode(bytes);
    if (image) {
        expectConsistentFrames(*image);
        if (fewerPixelsThan(image->frames.front(), kMostPixelsRoundTripped)) {
            expectBmpRoundTrip(image->frames.front());
        }
    }
}

}  // namespace sorvane::fuzz
