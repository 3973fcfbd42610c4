// Our own ICO and CUR decoder. Each directory entry is a DIB (read by the BMP codec) or a whole
// PNG file. We show the largest entry, and of those the deepest; when it does not decode we try
// the next best. All attempts spend from one pixel budget, so a file full of broken entries cannot
// make us allocate more than a single budget allows. When no entry decodes, the reason given is
// that of the best entry.
#include <algorithm>
#include <array>
#include <vector>

#include "imaging/bmp_internal.h"
#include "imaging/codecs.h"

namespace sorvane::imaging {
namespace {

using detail::readLe16;
using detail::readLe32;

constexpr std::size_t kIconHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint16_t kCursorType = 2;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct Entry {
    std::uint32_t area = 0;
    std::uint32_t bitCount = 0;
    ByteView bytes;
};

bool isPng(ByteView bytes) {
    return bytes.size() >= kPngSignature.size() &&
           std::equal(kPngSignature.begin(), kPngSignature.end(), bytes.begin());
}

// Bits a pixel as the entry itself says: from a PNG's IHDR, or a DIB's biBitCount.
std::uint32_t embeddedBitCount(ByteView bytes) {
    if (!isPng(bytes)) {
        constexpr std::uint32_t kCoreHeaderSize = 12;  // keeps its bit count at byte 10
        return readLe16(bytes, readLe32(bytes, 0) == kCoreHeaderSize ? 10 : 14);
    }
    constexpr std::size_t kDepthAt = 24;  // signature, chunk length and type, width, height
    if (bytes.size() < kDepthAt + 2) {
        return 0;
    }
    const std::uint32_t depth = bytes[kDepthAt];
    switch (bytes[kDepthAt + 1]) {  // colour type
        case 2:
            return depth * 3;
        case 4:
            return depth * 2;
        case 6:
            return depth * 4;
        default:
            return depth;  // grey or palette
    }
}

struct Directory {
    std::vector<Entry> entries;
    bool cutShort = false;  // some entry, or its bytes, lies past the end of the file
};

// Entries whose bytes lie outside the file are left out.
Directory readDirectory(ByteView bytes, bool cursor) {
    const std::size_t count = readLe16(bytes, 4);
    Directory directory;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kIconHeaderSize + i * kEntrySize;
        if (at + kEntrySize > bytes.size()) {
            directory.cutShort = true;
            break;
        }
        const std::uint32_t width = bytes[at] == 0 ? 256 : bytes[at];
        const std::uint32_t height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
        const std::uint32_t size = readLe32(bytes, at + 8);
        const std::uint32_t offset = readLe32(bytes, at + 12);
        if (size == 0 || offset > bytes.size() || bytes.size() - offset < size) {
            directory.cutShort = directory.cutShort || size != 0;
            continue;
        }
        Entry entry{width * height, 0, bytes.subspan(offset, size)};
        // A cursor keeps its hot spot where an icon keeps planes and bit count.
        entry.bitCount = cursor ? 0 : readLe16(bytes, at + 6);
        if (entry.bitCount == 0) {
            entry.bitCount = embeddedBitCount(entry.bytes);
        }
        directory.entries.push_back(entry);
    }
    return directory;
}

DecodeResult decodeEntry(ByteView bytes, const DecodeOptions& options, PixelBudget& budget) {
    if (!isPng(bytes)) {
        return detail::decodeDib(bytes, options, budget, true);
    }
    DecodeResult result = detail::decodePng(bytes, options, budget);
    if (result.image) {
        result.image->frames.resize(1);
        result.image->frames.front().delayMs = 0;
        result.image->loopCount = 1;
    }
    return result;
}

}  // namespace

namespace detail {

DecodeResult decodeIco(ByteView bytes, const DecodeOptions& options, PixelBudget& budget) {
    if (bytes.size() < kIconHeaderSize) {
        return failure(DecodeError::Truncated);
    }
    const std::uint16_t type = readLe16(bytes, 2);
    if (readLe16(bytes, 0) != 0 || (type != kIconType && type != kCursorType)) {
        return failure(DecodeError::NotAPicture);
    }
    Directory directory = readDirectory(bytes, type == kCursorType);
    std::vector<Entry>& entries = directory.entries;
    if (entries.empty()) {
        return failure(directory.cutShort ? DecodeError::Truncated : DecodeError::Corrupt);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.area != b.area ? a.area > b.area : a.bitCount > b.bitCount;
    });
    std::optional<DecodeResult> best;
    for (const Entry& entry : entries) {
        DecodeResult result = decodeEntry(entry.bytes, options, budget);
        if (result.image) {
            return result;
        }
        if (!best) {
            best = std::move(result);
        }
    }
    return std::move(*best);
}

}  // namespace detail
}  // namespace sorvane::imaging
