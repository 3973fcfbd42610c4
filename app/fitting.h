// Where a picture goes in the picture area: at its natural size from the top-left corner, or
// fitted and centred: enlarged by the largest whole factor that fits, with crisp pixels; when no
// factor of 2 or more fits (a 160 x 60 captcha: 2x would be 120 high), enlarged to fit by the
// largest fraction, still sampled, not blurred; reduced smoothly when larger than the area.
#pragma once

namespace sorvane {

inline constexpr int kPictureAreaWidth = 384;
inline constexpr int kPictureAreaHeight = 110;

struct Placement {
    int x = 0;  // top-left corner inside the area
    int y = 0;
    int width = 0;  // drawn size
    int height = 0;
    int factor = 1;       // whole enlargement factor; 1 when drawn as it is, reduced or
                          // enlarged by a fraction
    bool smooth = false;  // reduced, so filtered rather than sampled
};

Placement naturalPlacement(int width, int height);
Placement fittedPlacement(int width, int height, int areaWidth = kPictureAreaWidth,
                          int areaHeight = kPictureAreaHeight);

}  // namespace sorvane
