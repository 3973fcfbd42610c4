// The decoders behind decode(); each takes the whole file and a budget shared by all its frames.
#pragma once

#include <utility>

#include "imaging/image.h"

namespace sorvane::imaging::detail {

// A value on the way to a picture, or the reason there will be none.
template <typename T>
class Outcome {
public:
    Outcome(T value) : value_(std::move(value)) {}
    Outcome(DecodeError error) : error_(error) {}

    explicit operator bool() const { return value_.has_value(); }
    T& operator*() { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    DecodeError error() const { return error_; }

private:
    std::optional<T> value_;
    DecodeError error_ = DecodeError::Corrupt;
};

inline DecodeResult failure(DecodeError error, std::uint32_t fullWidth = 0,
                            std::uint32_t fullHeight = 0) {
    return DecodeResult{std::nullopt, error, fullWidth, fullHeight};
}

// A still picture of one frame.
inline DecodeResult stillPicture(Frame frame, std::uint32_t fullWidth, std::uint32_t fullHeight) {
    Image image;
    image.frames.push_back(std::move(frame));
    return DecodeResult{std::move(image), DecodeError::Corrupt, fullWidth, fullHeight};
}

// Every decoder below has this shape.
using Decoder = DecodeResult (*)(ByteView bytes, const DecodeOptions& options, PixelBudget& budget);

DecodeResult decodeBmp(ByteView bytes, const DecodeOptions& options, PixelBudget& budget);
DecodeResult decodeJpeg(ByteView bytes, const DecodeOptions& options, PixelBudget& budget);
DecodeResult decodePng(ByteView bytes, const DecodeOptions& options, PixelBudget& budget);
DecodeResult decodeGif(ByteView bytes, const DecodeOptions& options, PixelBudget& budget);
DecodeResult decodeIco(ByteView bytes, const DecodeOptions& options,
                       PixelBudget& budget);  // ICO and CUR
DecodeResult decodePcx(ByteView bytes, const DecodeOptions& options, PixelBudget& budget);

// A BMP without its 14-byte file header, as ICO and CUR entries store it. The height in the
// header counts the colour rows and the AND mask rows together when `iconEntry` is true.
DecodeResult decodeDib(ByteView dib, const DecodeOptions& options, PixelBudget& budget,
                       bool iconEntry);

}  // namespace sorvane::imaging::detail
