// Where the fitted view puts a picture in the picture area: 384 x 110 in the form, larger in a
// larger window or in device pixels.
#include <gtest/gtest.h>

#include "app/fitting.h"

namespace sorvane {
namespace {

// The largest whole factor that fits both sides wins if it is 2 or more. For 40 x 20 the width
// allows 9 and the height 5, so it is drawn 5x at 200 x 100.
TEST(FittedPlacement, WholeFactorsWhenTheyFitElseTheLargestFractionOrASmoothReduction) {
    // Sizes that are not whole are rounded. 160 x 60 allows 110 / 60 = 1.83, giving 293 x 110, and
    // 1000 x 50 shrinks by 0.384 to 384 x 19. For 40000 x 1 the height would round to 0 and is
    // kept at 1.
    const struct {
        int width, height;
        int drawnWidth, drawnHeight, factor;
        bool smooth;
        const char* why;
    } cases[] = {
        {40, 20, 200, 100, 5, false, "5x, capped by the height (9x by the width)"},
        {160, 50, 320, 100, 2, false, "2x"},
        {100, 30, 300, 90, 3, false, "3x"},
        {160, 60, 293, 110, 1, false, "2x would be 120 high: enlarged to the height, sampled"},
        {384, 110, 384, 110, 1, false, "exactly the area"},
        {500, 200, 275, 110, 1, true, "larger: reduced smoothly to the height"},
        {1000, 50, 384, 19, 1, true, "wide: reduced to the width"},
        {8000, 8000, 110, 110, 1, true, "huge"},
        {1, 1, 110, 110, 110, false, "one pixel"},
        {40000, 1, 384, 1, 1, true, "a line never vanishes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Placement p = fittedPlacement(c.width, c.height);
        EXPECT_EQ(p.width, c.drawnWidth);
        EXPECT_EQ(p.height, c.drawnHeight);
        EXPECT_EQ(p.factor, c.factor);
        EXPECT_EQ(p.smooth, c.smooth);
        // An odd remainder is halved downwards: for a width of 293, (384 - 293) / 2 = 45, with 46
        // left on the right.
        EXPECT_EQ(p.x, (kPictureAreaWidth - p.width) / 2);  // centred
        EXPECT_EQ(p.y, (kPictureAreaHeight - p.height) / 2);
        EXPECT_LE(p.width, kPictureAreaWidth);
        EXPECT_LE(p.height, kPictureAreaHeight);
    }
}

// A larger window's area, or the form's area in device pixels at a ratio of 2.
TEST(FittedPlacement, UsesTheAreaItIsGiven) {
    // 160 x 60 in 849 x 412 allows 5.3 by the width and 6.9 by the height, so 5x gives 800 x 300.
    // In 768 x 220 the height allows only 3.7, so 3x.
    const struct {
        int width, height, areaWidth, areaHeight;
        int drawnWidth, drawnHeight, factor;
        bool smooth;
        const char* why;
    } cases[] = {
        {160, 60, 849, 412, 800, 300, 5, false, "the 900 x 700 window: 5x"},
        {160, 60, 768, 220, 480, 180, 3, false, "the form's area at a ratio of 2: 3x"},
        {1200, 900, 849, 412, 549, 412, 1, true, "still reduced, to the height"},
        {40, 20, 384, 110, 200, 100, 5, false, "the form's area, as by default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const Placement p = fittedPlacement(c.width, c.height, c.areaWidth, c.areaHeight);
        EXPECT_EQ(p.width, c.drawnWidth);
        EXPECT_EQ(p.height, c.drawnHeight);
        EXPECT_EQ(p.factor, c.factor);
        EXPECT_EQ(p.smooth, c.smooth);
        // The margins follow from the area passed in, not from the form's constants: (849 - 800) /
        // 2 = 24.
        EXPECT_EQ(p.x, (c.areaWidth - p.width) / 2);
        EXPECT_EQ(p.y, (c.areaHeight - p.height) / 2);
    }
}

TEST(FittedPlacement, NoPictureIsPlacedNowhere) {
    // A side of zero or below gives no scale to work with, so the result is an empty size,
    // whichever side it is.
    for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-1, 5}}) {
        const Placement p = fittedPlacement(w, h);
        EXPECT_EQ(p.width, 0);
        EXPECT_EQ(p.height, 0);
    }
}

TEST(NaturalPlacement, TopLeftAsItIs) {
    // The picture is larger than the form's area both ways, which shows that the natural view
    // neither shrinks, cuts nor centres it.
    const Placement p = naturalPlacement(500, 200);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, 500);
    EXPECT_EQ(p.height, 200);
}

}  // namespace
}  // namespace sorvane
