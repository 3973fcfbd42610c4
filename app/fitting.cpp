#include "app/fitting.h"

#include <algorithm>
#include <cstdint>

namespace sorvane {

Placement naturalPlacement(int width, int height) {
    return {0, 0, width, height, 1, false};
}

Placement fittedPlacement(int width, int height, int areaWidth, int areaHeight) {
    if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) {
        return {};
    }
    Placement placement;
    const double scale =
        std::min(static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height);
    const int whole = static_cast<int>(scale);
    if (whole >= 2) {
        placement.factor = whole;
        placement.width = width * whole;
        placement.height = height * whole;
    } else {
        // The limiting side fills the area; the other follows, rounded down so the picture never
        // leaves it. Whole numbers, so no rounding error shaves a pixel off the limiting side.
        const std::int64_t w = width;
        const std::int64_t h = height;
        if (areaWidth * h <= areaHeight * w) {
            placement.width = areaWidth;
            placement.height = static_cast<int>(std::max<std::int64_t>(h * areaWidth / w, 1));
        } else {
            placement.height = areaHeight;
            placement.width = static_cast<int>(std::max<std::int64_t>(w * areaHeight / h, 1));
        }
        placement.smooth = scale < 1.0;
    }
    placement.x = (areaWidth - placement.width) / 2;
    placement.y = (areaHeight - placement.height) / 2;
    return placement;
}

}  // namespace sorvane
