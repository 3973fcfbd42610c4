// The picture box plays an animated GIF by itself, as often as its loop count says.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <memory>
#include <vector>

#include "app/picture_box.h"

namespace sorvane {
namespace {

int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct EncoderClose {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};

// Two 2 x 1 frames, red then green, each shown for `delay` hundredths; `repeats` after the first
// play (NETSCAPE block), or no block at all when negative.
std::vector<std::uint8_t> twoFrameGif(int delay, int repeats) {
    std::vector<std::uint8_t> out;
    int error = 0;
    std::unique_ptr<GifFileType, EncoderClose> gif(EGifOpen(&out, appendBytes, &error));
    const GifColorType colours[] = {{255, 0, 0}, {0, 255, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif.get(), true);
    EGifPutScreenDesc(gif.get(), 2, 1, 1, 0, map);
    GifFreeMapObject(map);
    if (repeats >= 0) {
        EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE);
        EGifPutExtensionBlock(gif.get(), 11, "NETSCAPE2.0");
        const std::array<GifByteType, 3> count = {1, static_cast<GifByteType>(repeats & 0xFF),
                                                  static_cast<GifByteType>(repeats >> 8)};
        EGifPutExtensionBlock(gif.get(), 3, count.data());
        EGifPutExtensionTrailer(gif.get());
    }
    for (GifPixelType index : {0, 1}) {
        const std::array<GifByteType, 4> control = {0, static_cast<GifByteType>(delay), 0, 0};
        EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control.data());
        EGifPutImageDesc(gif.get(), 0, 0, 2, 1, false, nullptr);
        std::array<GifPixelType, 2> row = {index, index};
        EGifPutLine(gif.get(), row.data(), 2);
    }
    gif.reset();
    return out;
}

QColor shownColour(const PictureBox& box) {
    return box.currentFrame().pixelColor(0, 0);
}

TEST(PictureBox, AnimationPlaysOnItsOwnAndStopsAfterItsLoops) {
    QWidget parent;
    PictureBox box(&parent);
    box.setPictureBytes(twoFrameGif(2, 1));  // 20 ms a frame, two plays
    ASSERT_EQ(box.frameCount(), 2);
    EXPECT_EQ(shownColour(box), QColor(Qt::red));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownColour(box) == QColor(Qt::green); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownColour(box) == QColor(Qt::red); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownColour(box) == QColor(Qt::green); }, 5000));
    // The second play has ended on its last frame and stays there.
    QTest::qWait(200);
    EXPECT_EQ(shownColour(box), QColor(Qt::green));
}

TEST(PictureBox, AnimationWithoutEndKeepsLoopingAndANewPictureStopsIt) {
    QWidget parent;
    PictureBox box(&parent);
    box.setPictureBytes(twoFrameGif(2, 0));  // for ever
    for (int play = 0; play < 3; ++play) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownColour(box) == QColor(Qt::green); }, 5000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownColour(box) == QColor(Qt::red); }, 5000));
    }
    box.setPictureBytes({});
    EXPECT_TRUE(box.currentFrame().isNull());
    QTest::qWait(100);
    EXPECT_TRUE(box.currentFrame().isNull());
}

TEST(PictureBox, ADecoderThatRunsOutOfMemoryShowsNoPictureAndTheToolGoesOn) {
    QWidget parent;
    PictureBox box(&parent);
    box.setPictureBytes(twoFrameGif(2, 0));
    ASSERT_EQ(box.frameCount(), 2);
    box.setDecoder([](imaging::ByteView, const imaging::DecodeOptions&) -> imaging::DecodeResult {
        throw std::bad_alloc();
    });
    box.setPictureBytes(twoFrameGif(2, 0));
    EXPECT_EQ(box.frameCount(), 0);
    EXPECT_TRUE(box.currentFrame().isNull());
    EXPECT_EQ(box.failure(), imaging::DecodeError::TooLarge);
    box.grab();  // paints without a picture
}

// A picture far larger than the area: 1200 x 900, a colour per 100-pixel block.
std::vector<std::uint8_t> bigPicture() {
    imaging::Frame frame;
    frame.width = 1200;
    frame.height = 900;
    frame.rgba.resize(std::size_t{1200} * 900 * 4);
    for (std::uint32_t y = 0; y < 900; ++y) {
        for (std::uint32_t x = 0; x < 1200; ++x) {
            auto* p = frame.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x / 100 * 20);
            p[1] = static_cast<std::uint8_t>(y / 100 * 25);
            p[2] = 0x40;
            p[3] = 0xFF;
        }
    }
    return imaging::encodePng(frame);
}

TEST(PictureBox, DecodesOnlyWhatTheViewDraws) {
    QWidget parent;
    PictureBox box(&parent);
    std::vector<imaging::DecodeOptions> asked;
    box.setDecoder([&](imaging::ByteView bytes, const imaging::DecodeOptions& options) {
        asked.push_back(options);
        return imaging::decode(bytes, options);
    });
    box.setPictureBytes(bigPicture());
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(asked[0].clip);
    EXPECT_EQ(box.currentFrame().size(), QSize(384, 110));  // the visible top-left only
    EXPECT_EQ(box.currentFrame().pixelColor(350, 105), QColor(60, 25, 0x40));

    box.setFitted(true);  // another decode: a reduced copy of the whole picture
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_TRUE(asked[1].fit);
    EXPECT_EQ(box.drawnFrame().size(), QSize(146, 110));  // 1200 x 900 scaled to the height
    EXPECT_EQ(box.drawnOffset(), QPoint(119, 0));
    const QColor corner = box.drawnFrame().pixelColor(140, 105);  // the bottom-right block
    EXPECT_NEAR(corner.red(), 220, 12);
    EXPECT_NEAR(corner.green(), 200, 12);

    // A small picture needs no second decode for a view switch.
    box.setPictureBytes(twoFrameGif(2, 1));
    box.setFitted(false);
    EXPECT_EQ(asked.size(), 3u);
}

TEST(PictureBox, SaysWhyBytesShowNoPicture) {
    QWidget parent;
    PictureBox box(&parent);
    const std::string text = "no picture at all, just text";
    box.setPictureBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_EQ(box.failure(), imaging::DecodeError::NotAPicture);
    auto cut = bigPicture();
    cut.resize(cut.size() / 20);
    box.setPictureBytes(cut);
    EXPECT_EQ(box.failure(), imaging::DecodeError::Truncated);
    box.setPictureBytes({});
    EXPECT_FALSE(box.failure());  // nothing given, nothing wrong
    box.setPictureBytes(twoFrameGif(2, 1));
    EXPECT_FALSE(box.failure());
}

}  // namespace
}  // namespace sorvane
