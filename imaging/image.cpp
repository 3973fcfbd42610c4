/*
 * Picks a decoder from the first bytes of the input and keeps the accounts for pixel memory. Each
 * decode call starts one PixelBudget and hands it to the chosen decoder; makeFrame takes from that
 * budget before it allocates, so a refusal costs no memory.
 */
#include "imaging/image.h"

#include <algorithm>

#include "imaging/codecs.h"

namespace sorvane::imaging {

bool Frame::isOpaque() const {
    // Alpha is every fourth byte, starting at 3. A frame without pixels counts as opaque.
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 0xFF) {
            return false;
        }
    }
    return true;
}

bool mayAllocateFrame(std::uint64_t width, std::uint64_t height) {
    constexpr std::uint64_t kMaxPixels = kMaxPixelBytes / 4;
    // Dividing avoids a product that could wrap in 64 bits, and the zero tests must come first to
    // guard the division. With the 256 MiB limit, kMaxPixels is 67108864, so a height of 40000
    // allows widths up to 1677.
    return width != 0 && height != 0 && width <= kMaxPixels / height;
}

bool PixelBudget::take(std::uint64_t width, std::uint64_t height) {
    if (!mayAllocateFrame(width, height)) {
        return false;
    }
    const std::uint64_t bytes = width * height * 4;  // at most kMaxPixelBytes: no overflow
    // A refusal leaves remaining_ untouched, so a smaller request may still succeed afterwards.
    if (bytes > remaining_) {
        return false;
    }
    remaining_ -= bytes;
    return true;
}

std::optional<Frame> makeFrame(std::uint64_t width, std::uint64_t height, PixelBudget& budget) {
    if (!budget.take(width, height)) {
        return std::nullopt;
    }
    Frame frame;
    // The casts lose nothing: take has passed, so neither side exceeds kMaxPixels.
    frame.width = static_cast<std::uint32_t>(width);
    frame.height = static_cast<std::uint32_t>(height);
    frame.rgba.assign(static_cast<std::size_t>(width * height * 4), 0);
    return frame;
}

std::optional<Format> recognise(ByteView b) {
    if (b.size() < 8) {
        return std::nullopt;
    }
    if (b[0] == 'B' && b[1] == 'M') {
        return Format::Bmp;
    }
    if (b[0] == 0xFF && b[1] == 0xD8) {
        return Format::Jpeg;
    }
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G') {
        return Format::Png;
    }
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8' && (b[4] == '7' || b[4] == '9') &&
        b[5] == 'a') {
        return Format::Gif;
    }
    // Bytes 4 and 5 hold the directory's entry count; a count of zero is not recognised as an icon
    // or cursor.
    const bool iconCount = b[4] != 0 || b[5] != 0;
    if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0 && iconCount) {
        return Format::Ico;
    }
    if (b[0] == 0 && b[1] == 0 && b[2] == 2 && b[3] == 0 && iconCount) {
        return Format::Cur;
    }
    // PCX: manufacturer 0x0A, version at most 5, run-length encoding, 8 bits a pixel plane;
    // or the 1-bit form with version 3.
    if (b[0] == 0x0A &&
        ((b[1] <= 5 && b[2] == 1 && b[3] == 8) || (b[1] == 3 && b[2] == 1 && b[3] == 1))) {
        return Format::Pcx;
    }
    return std::nullopt;
}

DecodeResult decode(ByteView bytes, const DecodeOptions& options) {
    const auto format = recognise(bytes);
    if (!format) {
        return detail::failure(DecodeError::NotAPicture);
    }
    PixelBudget budget;
    switch (*format) {
        case Format::Bmp:
            return detail::decodeBmp(bytes, options, budget);
        case Format::Jpeg:
            return detail::decodeJpeg(bytes, options, budget);
        case Format::Png:
            return detail::decodePng(bytes, options, budget);
        case Format::Gif:
            return detail::decodeGif(bytes, options, budget);
        // decodeIco reads the type field again to tell the two apart.
        case Format::Ico:
        case Format::Cur:
            return detail::decodeIco(bytes, options, budget);
        case Format::Pcx:
            return detail::decodePcx(bytes, options, budget);
    }
    return detail::failure(DecodeError::NotAPicture);
}

std::optional<Image> decode(ByteView bytes) {
    return decode(bytes, DecodeOptions{}).image;
}

}  // namespace sorvane::imaging
