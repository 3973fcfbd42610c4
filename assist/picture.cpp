#include "assist/picture.h"

#include <algorithm>

#include "imaging/image.h"

namespace sorvane::assist {
namespace {

// Grey levels of a frame, alpha composited on white.
std::vector<float> greyLevels(const imaging::Frame& frame) {
    std::vector<float> grey(static_cast<std::size_t>(frame.width) * frame.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = frame.rgba.data() + i * 4;
        const float luma = 0.299F * p[0] + 0.587F * p[1] + 0.114F * p[2];
        const float alpha = p[3] / 255.0F;
        grey[i] = luma * alpha + 255.0F * (1 - alpha);
    }
    return grey;
}

float borderMedian(const std::vector<float>& grey, std::uint32_t width, std::uint32_t height) {
    std::vector<float> border;
    for (std::uint32_t x = 0; x < width; ++x) {
        border.push_back(grey[x]);
        border.push_back(grey[std::size_t{height - 1} * width + x]);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        border.push_back(grey[std::size_t{y} * width]);
        border.push_back(grey[std::size_t{y} * width + width - 1]);
    }
    auto middle = border.begin() + static_cast<std::ptrdiff_t>(border.size() / 2);
    std::nth_element(border.begin(), middle, border.end());
    return *middle;
}

// Area-averaged resampling of `grey` to the input size.
std::vector<float> resampled(const std::vector<float>& grey, std::uint32_t width,
                             std::uint32_t height) {
    std::vector<float> out(static_cast<std::size_t>(kInputWidth) * kInputHeight, 0.0F);
    const double sx = static_cast<double>(width) / kInputWidth;
    const double sy = static_cast<double>(height) / kInputHeight;
    for (int oy = 0; oy < kInputHeight; ++oy) {
        const double y0 = oy * sy;
        const double y1 = y0 + sy;
        for (int ox = 0; ox < kInputWidth; ++ox) {
            const double x0 = ox * sx;
            const double x1 = x0 + sx;
            double sum = 0;
            double weight = 0;
            for (auto y = static_cast<std::uint32_t>(y0); y < height && y < y1; ++y) {
                const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                for (auto x = static_cast<std::uint32_t>(x0); x < width && x < x1; ++x) {
                    const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                    sum += wx * wy * grey[std::size_t{y} * width + x];
                    weight += wx * wy;
                }
            }
            out[static_cast<std::size_t>(oy) * kInputWidth + static_cast<std::size_t>(ox)] =
                weight > 0 ? static_cast<float>(sum / weight) : 255.0F;
        }
    }
    return out;
}

}  // namespace

std::optional<InputPicture> inputPicture(std::span<const std::uint8_t> fileBytes) {
    const std::optional<imaging::Image> image = imaging::decode(fileBytes);
    if (!image || image->frames.empty()) {
        return std::nullopt;
    }
    const imaging::Frame& frame = image->frames.front();
    std::vector<float> grey = greyLevels(frame);
    if (borderMedian(grey, frame.width, frame.height) < 128.0F) {
        for (float& g : grey) {
            g = 255.0F - g;
        }
    }
    const std::vector<float> small = resampled(grey, frame.width, frame.height);
    const auto [darkest, lightest] = std::minmax_element(small.begin(), small.end());
    const float range = std::max(*lightest - *darkest, 1.0F);
    InputPicture input(small.size());
    for (std::size_t i = 0; i < small.size(); ++i) {
        input[i] = static_cast<std::uint8_t>(255.0F * (*lightest - small[i]) / range + 0.5F);
    }
    return input;
}

}  // namespace sorvane::assist
