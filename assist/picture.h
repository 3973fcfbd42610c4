// A picture as the network sees it: grey, dark ink on a light background whatever the colours,
// stretched to a fixed size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorvane::assist {

inline constexpr int kInputHeight = 32;
inline constexpr int kInputWidth = 128;

// kInputHeight x kInputWidth values, row-major: 0 for background, 1 for the darkest ink.
using InputPicture = std::vector<std::uint8_t>;

// Decodes the file's bytes (the first frame of an animation) and normalises them; nothing when
// they do not decode. Transparent pixels count as white; a picture whose border is mostly dark
// is inverted; the contrast is stretched to the full range.
std::optional<InputPicture> inputPicture(std::span<const std::uint8_t> fileBytes);

}  // namespace sorvane::assist
