// The picture box: a one-pixel border around a drawing area (384 x 110 in the form, larger in a
// larger window) that shows a picture at its natural size from the top-left corner, clipped, or
// fitted to the area (whole-factor enlargement with crisp pixels, smooth reduction), centred.
// Animated GIFs play by themselves in both. On a high-density screen the fitted view is placed in
// device pixels, so whole factors stay whole and nothing is scaled a second time.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "imaging/image.h"

namespace sorvane {

class PictureBox : public QFrame {
public:
    // The form's size until a layout gives it another.
    explicit PictureBox(QWidget* parent);

    // Drops the current picture, then decodes `bytes` and shows them; undecodable bytes, and a
    // decoder that throws (out of memory), show the background only. Only what the view draws
    // is decoded: the visible top-left of a big picture at its natural size, a reduced copy of
    // it when fitted.
    void setPictureBytes(const std::vector<std::uint8_t>& bytes);
    // Why the last bytes given show no picture; nothing when they do, or when there were none.
    std::optional<imaging::DecodeError> failure() const { return failure_; }

    using Decoder =
        std::function<imaging::DecodeResult(imaging::ByteView, const imaging::DecodeOptions&)>;
    // Replaces the decoder, so tests can make it fail in ways real files cannot on demand.
    void setDecoder(Decoder decoder) { decoder_ = std::move(decoder); }

    // Natural size (false) or fitted (true); the frames are scaled once here, not at each paint.
    void setFitted(bool fitted);
    bool fitted() const { return fitted_; }

    // The frame on display at its natural size (null when there is no picture); for tests.
    const QImage& currentFrame() const;
    // The frame as drawn, scaled when fitted, and where its top-left corner sits in the area, in
    // device pixels (the widget's pixels at a device pixel ratio of 1).
    const QImage& drawnFrame() const;
    QPoint drawnOffset() const { return offset_; }
    int frameCount() const { return static_cast<int>(frames_.size()); }

    // A few words drawn in the middle of the area while there is no picture; empty: none.
    void setHint(const QString& hint);
    const QString& hint() const { return hint_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Shown {
        QImage image;
        QImage drawn;  // image as drawn in the current view
        int delayMs = 0;
    };
    void decodeForView(imaging::ByteView bytes);
    // The drawing area in device pixels, and the ratio it was measured at.
    QSize areaPixels() const;
    void placeFrames();
    // Decodes the kept bytes of a big picture again, for the view and the area as they are now.
    void redecode();
    // Places the frames for the area's size and density; a big picture is decoded again soon.
    void followArea();
    void advance();
    void takeFrames(imaging::Image& image);

    std::vector<Shown> frames_;
    std::size_t current_ = 0;
    int loopsLeft_ = 0;  // plays still to start after this one; -1 for ever
    QTimer timer_;
    QImage noPicture_;
    Decoder decoder_;
    std::vector<std::uint8_t> bytes_;  // a big picture's, for a view switch that decodes again
    std::optional<imaging::DecodeError> failure_;
    bool partial_ = false;  // the frames hold less than the whole picture
    bool fitted_ = false;
    QPoint offset_;
    QSize decodedFor_;         // the area a partial picture was decoded for
    qreal placedRatio_ = 1.0;  // the device pixel ratio the frames were placed at
    QTimer redecode_;          // a partial picture again once a resize has settled
    QString hint_;
};

}  // namespace sorvane
