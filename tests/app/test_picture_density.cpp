// The picture area at a device pixel ratio of 2: the fitted view is placed in device pixels, so a
// whole factor stays whole, and no view is blurred by a second, smoothing scale.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSet>
#include <QTest>

#include "app/picture_box.h"

namespace sorvane {
namespace {

// A 160 x 60 captcha-sized picture of hard edges: every neighbour differs.
QImage checkerboard() {
    QImage picture(160, 60, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            picture.setPixelColor(x, y, (x + y) % 2 ? QColor(250, 20, 20) : QColor(10, 10, 120));
        }
    }
    return picture;
}

std::vector<std::uint8_t> png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

class DensityTest : public testing::Test {
protected:
    void SetUp() override {
        box = new PictureBox(&parent);
        box->setGeometry(0, 0, 386, 112);
        parent.resize(400, 130);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        ASSERT_EQ(box->devicePixelRatioF(), 2.0);
        box->setPictureBytes(png(picture));
    }
    // The drawn area as the screen gets it, in device pixels, and the colours found in `rect`.
    QImage shown() const { return box->grab().toImage(); }
    static QSet<QRgb> colours(const QImage& image, const QRect& rect) {
        QSet<QRgb> found;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                found.insert(image.pixel(x, y));
            }
        }
        return found;
    }

    QWidget parent;
    PictureBox* box = nullptr;
    const QImage picture = checkerboard();
};

TEST_F(DensityTest, TheFittedViewUsesWholeFactorsOfDevicePixels) {
    box->setFitted(true);
    // 384 x 110 is 768 x 220 device pixels: 3x fits (480 x 180), where 2x of the widget's
    // pixels would not (120 > 110).
    EXPECT_EQ(box->drawnFrame().size(), QSize(480, 180));
    EXPECT_EQ(box->drawnOffset(), QPoint(144, 20));
    const QImage screen = shown();
    ASSERT_EQ(screen.size(), QSize(772, 224));
    const QPoint origin(2 + 144, 2 + 20);  // the border is one widget pixel
    for (const QPoint at : {QPoint(0, 0), QPoint(1, 0), QPoint(80, 30), QPoint(159, 59)}) {
        for (int dy = 0; dy < 3; ++dy) {
            for (int dx = 0; dx < 3; ++dx) {
                EXPECT_EQ(screen.pixel(origin + at * 3 + QPoint(dx, dy)), picture.pixel(at))
                    << at.x() << "," << at.y();
            }
        }
    }
    // Nothing between the two colours anywhere in the picture: sampled, not filtered.
    EXPECT_EQ(colours(screen, QRect(origin, QSize(480, 180))).size(), 2);
}

TEST_F(DensityTest, TheNaturalViewDoublesEachPixelWithoutBlur) {
    EXPECT_FALSE(box->fitted());
    const QImage screen = shown();
    const QPoint origin(2, 2);
    for (const QPoint at : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(159, 59)}) {
        for (const QPoint within : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
            EXPECT_EQ(screen.pixel(origin + at * 2 + within), picture.pixel(at));
        }
    }
    EXPECT_EQ(colours(screen, QRect(origin, QSize(320, 120))).size(), 2);
}

}  // namespace
}  // namespace sorvane
