// Finding and changing the marker segments of a JPEG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "imaging/image.h"

namespace sorvane::imaging::fixtures {

// Where each marker of the file starts, in order: header segments are skipped by their length,
// entropy-coded data byte by byte (where 0xFF is always followed by 0 or a restart marker).
inline std::vector<std::pair<std::size_t, std::uint8_t>> markersOf(const Bytes& file) {
    std::vector<std::pair<std::size_t, std::uint8_t>> markers;
    std::size_t i = 2;
    while (i + 1 < file.size()) {
        const std::uint8_t code = file[i + 1];
        if (file[i] != 0xFF || code == 0x00 || code == 0xFF || (code >= 0xD0 && code <= 0xD7)) {
            ++i;
            continue;
        }
        markers.emplace_back(i, code);
        if (code == 0xD9 || i + 3 >= file.size()) {
            break;
        }
        i += 2 + (std::size_t{file[i + 2]} << 8) + file[i + 3];
    }
    return markers;
}

inline std::size_t findMarker(const Bytes& file, std::uint8_t code) {
    for (const auto& [at, found] : markersOf(file)) {
        if (found == code) {
            return at;
        }
    }
    return file.size();
}

inline std::size_t findFrameHeader(const Bytes& file) {
    const std::size_t baseline = findMarker(file, 0xC0);
    return baseline < file.size() ? baseline : findMarker(file, 0xC2);
}

// Where the entropy-coded data of the first scan starts.
inline std::size_t firstScanData(const Bytes& file) {
    const std::size_t sos = findMarker(file, 0xDA);
    return sos + 2 + (std::size_t{file[sos + 2]} << 8) + file[sos + 3];
}

inline Bytes withSize(Bytes file, std::uint16_t width, std::uint16_t height) {
    const std::size_t sof = findFrameHeader(file);
    file[sof + 5] = static_cast<std::uint8_t>(height >> 8);
    file[sof + 6] = static_cast<std::uint8_t>(height);
    file[sof + 7] = static_cast<std::uint8_t>(width >> 8);
    file[sof + 8] = static_cast<std::uint8_t>(width);
    return file;
}

}  // namespace sorvane::imaging::fixtures
