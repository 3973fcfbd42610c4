// PNG files written chunk by chunk, for the files libpng would not write.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "imaging/image.h"

namespace sorvane::imaging::fixtures {

// Appends PNG chunks (length, type, data and checksum) to a byte buffer, and supplies the file
// signature and the header chunk's data, so that a test can assemble well-formed or deliberately
// damaged files by hand.
inline void put32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                           static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

inline void putChunk(Bytes& out, const char* type, const Bytes& data, bool badCrc = false) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The checksum covers the type and the data but not the length, so start is taken after the
    // length has been written.
    uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<std::uint32_t>(badCrc ? crc ^ 1 : crc));
}

inline Bytes signature() {
    return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
}

inline Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colorType) {
    Bytes data;
    put32(data, w);
    put32(data, h);
    data.insert(data.end(), {depth, colorType, 0, 0, 0});
    return data;
}

}  // namespace sorvane::imaging::fixtures
