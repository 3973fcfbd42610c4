#include "app/picture_box.h"

#include <QPainter>
#include <cmath>
#include <new>

#include "app/fitting.h"
#include "imaging/image.h"

namespace sorvane {
namespace {

// How long a resize must rest before a big picture is decoded again for the new area.
constexpr int kRedecodeDelayMs = 100;

imaging::Extent extentOf(const QSize& size) {
    return {static_cast<std::uint32_t>(std::max(size.width(), 0)),
            static_cast<std::uint32_t>(std::max(size.height(), 0))};
}

}  // namespace

PictureBox::PictureBox(QWidget* parent)
    : QFrame(parent), decoder_([](imaging::ByteView bytes, const imaging::DecodeOptions& options) {
          return imaging::decode(bytes, options);
      }) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    resize(kPictureAreaWidth + 2, kPictureAreaHeight + 2);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { advance(); });
    redecode_.setSingleShot(true);
    QObject::connect(&redecode_, &QTimer::timeout, this, [this] { redecode(); });
}

void PictureBox::setPictureBytes(const std::vector<std::uint8_t>& bytes) {
    decodeForView(bytes);
    // Only a picture larger than the area needs its bytes again, for the other view.
    bytes_ = partial_ ? bytes : std::vector<std::uint8_t>();
}

void PictureBox::decodeForView(imaging::ByteView bytes) {
    timer_.stop();
    frames_.clear();
    current_ = 0;
    failure_.reset();
    partial_ = false;
    redecode_.stop();
    if (!bytes.empty()) {
        // The natural view shows a picture's pixel on each of the widget's; the fitted one is
        // placed in device pixels.
        decodedFor_ = fitted_ ? areaPixels() : contentsRect().size();
        const imaging::Extent area = extentOf(decodedFor_);
        imaging::DecodeOptions options;
        (fitted_ ? options.fit : options.clip) = area;
        try {
            imaging::DecodeResult result = decoder_(bytes, options);
            if (result.image) {
                takeFrames(*result.image);
                partial_ = result.fullWidth > area.width || result.fullHeight > area.height;
            } else {
                failure_ = result.error;
            }
        } catch (...) {
            // Out of memory, or anything else a decoder throws: no picture, and the tool goes on.
            frames_.clear();
            failure_ = imaging::DecodeError::TooLarge;
        }
    }
    placeFrames();
    if (frames_.size() > 1) {
        timer_.start(std::max(frames_[0].delayMs, 10));
    }
    update();
}

void PictureBox::setFitted(bool fitted) {
    if (fitted == fitted_) {
        return;
    }
    fitted_ = fitted;
    if (partial_) {
        redecode();  // the other view needs other pixels of a big picture
    } else {
        placeFrames();
        update();
    }
}

QSize PictureBox::areaPixels() const {
    const QSize area = contentsRect().size();
    const qreal ratio = devicePixelRatioF();
    return {static_cast<int>(std::lround(area.width() * ratio)),
            static_cast<int>(std::lround(area.height() * ratio))};
}

void PictureBox::placeFrames() {
    offset_ = {};
    placedRatio_ = devicePixelRatioF();
    const QSize area = areaPixels();
    for (Shown& frame : frames_) {
        const QImage& image = frame.image;
        const Placement placement =
            fitted_ ? fittedPlacement(image.width(), image.height(), area.width(), area.height())
                    : naturalPlacement(image.width(), image.height());
        offset_ = QPoint(placement.x, placement.y);
        if (placement.width == image.width() && placement.height == image.height()) {
            frame.drawn = image;  // shares the pixels
        } else {
            frame.drawn =
                image.scaled(placement.width, placement.height, Qt::IgnoreAspectRatio,
                             placement.smooth ? Qt::SmoothTransformation : Qt::FastTransformation);
        }
        // Fitted frames are in device pixels already: drawn one to one, never scaled again.
        frame.drawn.setDevicePixelRatio(fitted_ ? placedRatio_ : 1.0);
    }
}

void PictureBox::redecode() {
    decodeForView(bytes_);
    if (!partial_) {
        std::vector<std::uint8_t>().swap(bytes_);  // the frames hold all of it now
    }
}

void PictureBox::followArea() {
    placeFrames();
    update();
    const QSize area = fitted_ ? areaPixels() : contentsRect().size();
    if (partial_ && area != decodedFor_) {
        redecode_.start(kRedecodeDelayMs);  // meanwhile the frames there are stand in
    }
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    followArea();
}

void PictureBox::setHint(const QString& hint) {
    if (hint != hint_) {
        hint_ = hint;
        update();
    }
}

void PictureBox::takeFrames(imaging::Image& image) {
    for (auto& frame : image.frames) {
        // Copy out of the decoder's buffer: the QImage must own its pixels.
        QImage shown(frame.rgba.data(), static_cast<int>(frame.width),
                     static_cast<int>(frame.height), static_cast<qsizetype>(frame.width) * 4,
                     QImage::Format_RGBA8888);
        frames_.push_back({shown.copy(), QImage(), frame.delayMs});
        if (frames_.back().image.isNull()) {
            throw std::bad_alloc();  // Qt reports a failed allocation as a null image
        }
        std::vector<std::uint8_t>().swap(frame.rgba);
    }
    loopsLeft_ = image.loopCount == 0 ? -1 : image.loopCount - 1;
}

const QImage& PictureBox::currentFrame() const {
    return frames_.empty() ? noPicture_ : frames_[current_].image;
}

const QImage& PictureBox::drawnFrame() const {
    return frames_.empty() ? noPicture_ : frames_[current_].drawn;
}

void PictureBox::advance() {
    if (current_ + 1 < frames_.size()) {
        ++current_;
    } else if (loopsLeft_ != 0) {
        if (loopsLeft_ > 0) {
            --loopsLeft_;
        }
        current_ = 0;
    } else {
        return;  // the last play ended on its last frame
    }
    update();
    timer_.start(std::max(frames_[current_].delayMs, 10));
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the border
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setClipRect(area);
    painter.fillRect(area, palette().window());
    if (devicePixelRatioF() != placedRatio_) {
        followArea();  // the window went to a screen of another density
    }
    if (!frames_.empty()) {
        // Whole factors stay crisp wherever the painter has to scale (the natural view at a
        // ratio of 2): sampled, never filtered.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPointF(area.topLeft()) + QPointF(offset_) / placedRatio_,
                          frames_[current_].drawn);
    } else if (!hint_.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(area.adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap, hint_);
    }
}

}  // namespace sorvane
