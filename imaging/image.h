// The one image model of the tool: frames of 8-bit RGBA pixels, decoded from and encoded to files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sorvane::imaging {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The most pixel memory one decode may allocate, all frames together. Fuzzing builds use a tiny
// budget (32768 pixels: a 181 x 181 picture, or a strip 32768 wide) so that the sizes hostile
// headers claim are refused at once, and every input decodes in well under a millisecond under
// the sanitizers.
#ifdef SORVANE_FUZZ
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{128} << 10;
#else
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{256} << 20;
#endif

// One picture: rows top to bottom, 4 bytes a pixel in the order R, G, B, A (not premultiplied).
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    int delayMs = 0;  // how long the frame stays up in an animation; 0 for a still picture

    std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
        return rgba.data() + (std::size_t{y} * width + x) * 4;
    }
    bool isOpaque() const;
};

struct Image {
    std::vector<Frame> frames;  // never empty in a decoded image; all frames share one size
    int loopCount = 1;          // how many times an animation plays; 0 means for ever

    std::uint32_t width() const { return frames.empty() ? 0 : frames.front().width; }
    std::uint32_t height() const { return frames.empty() ? 0 : frames.front().height; }
};

// The one limit on a single frame, asked before any pixel memory is allocated: true when neither
// side is 0 and width x height RGBA pixels fit in kMaxPixelBytes. Sides have no limit of their
// own (a 40000 x 1 strip is fine); each format's own maxima still apply.
bool mayAllocateFrame(std::uint64_t width, std::uint64_t height);

// Tracks what a decoder may still allocate across all its frames. Decoders take from it before
// they allocate a frame (or a picture they must hold whole to decode it), so no file can make
// the tool take more than kMaxPixelBytes; the few working rows a decoder keeps beside them are
// only held to the single-frame limit.
class PixelBudget {
public:
    // True (and the bytes are spent) when mayAllocateFrame allows a width x height RGBA frame
    // and the bytes are still left.
    bool take(std::uint64_t width, std::uint64_t height);
    std::uint64_t remaining() const { return remaining_; }

private:
    std::uint64_t remaining_ = kMaxPixelBytes;
};

// A transparent black frame of the given size, or nothing when the budget refuses it.
std::optional<Frame> makeFrame(std::uint64_t width, std::uint64_t height, PixelBudget& budget);

enum class Format { Bmp, Jpeg, Png, Gif, Ico, Cur, Pcx };

// Recognises a format from the first 8 bytes only; fewer than 8 bytes are never recognised.
std::optional<Format> recognise(ByteView bytes);

// Why a decode gave no picture.
enum class DecodeError {
    NotAPicture,  // the bytes are no format we know
    Truncated,    // the data ends before the picture does
    TooLarge,     // the picture needs more memory than the pixel budget allows
    Unsupported,  // a valid variant of the format that we do not decode
    Corrupt,      // anything else wrong with the data
};

// A width and a height in pixels.
struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What a decode keeps of the picture; with neither member set, all of it. Set at most one: when
// both are, the fit is used. A side of 0 counts as 1.
struct DecodeOptions {
    // Only the top-left clip.width x clip.height pixels of every frame (fewer where the picture is
    // smaller), as a picture shown at its natural size in a smaller area needs. Decoders stop
    // reading once the kept rows are done where the format allows, so a file cut short below
    // them may still give them. Animations keep all their frames.
    std::optional<Extent> clip;
    // A reduced decode for a picture shown scaled down to fit this box: the frames are no
    // smaller than the picture at the fitted scale in either side, and no larger than the
    // picture, for the caller to scale smoothly from. JPEG decodes at a reduced DCT scale; BMP,
    // PCX and PNG average boxes of pixels as rows are read, never holding the full-size frame
    // (an interlaced PNG or a run-length BMP is drawn whole first); GIF decodes at full size.
    std::optional<Extent> fit;
};

// The outcome of a decode: the picture, or the reason there is none.
struct DecodeResult {
    std::optional<Image> image;
    DecodeError error = DecodeError::Corrupt;  // only meaningful when there is no image
    // The picture's size as its header gives it (0 when the header was not read): the whole
    // picture, also when the options kept only a part or a reduced copy of it.
    std::uint32_t fullWidth = 0;
    std::uint32_t fullHeight = 0;
};

// Decodes any recognised format. Any bytes are safe to pass: hostile input gives an error (or,
// for an animation cut short, the frames that decoded) and never crashes or hangs.
DecodeResult decode(ByteView bytes, const DecodeOptions& options);

// The whole picture, as decode(bytes, {}) gives it; nothing on any error. Used for saving.
std::optional<Image> decode(ByteView bytes);

// Encoders write the first frame only. An empty result means the encoder failed.
Bytes encodeBmp(const Frame& frame);   // 24-bit when opaque, else 32-bit with alpha (V5 header)
Bytes encodeJpeg(const Frame& frame);  // quality 75, alpha dropped
Bytes encodeGif(const Frame& frame);   // exact palette up to 256 colours, else quantised
Bytes encodeTiff(const Frame& frame);  // LZW, RGB or RGBA
Bytes encodePng(const Frame& frame);   // RGB or RGBA, 8 bits a channel

}  // namespace sorvane::imaging
