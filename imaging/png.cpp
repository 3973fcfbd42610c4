// PNG through libpng 1.6, from and to memory.
//
// libpng reports errors by long-jumping. Every setjmp below sits in a small function whose frame
// holds only plain pointers and integers, and every callback that may jump owns nothing either,
// so a jump never skips a C++ destructor. Memory the jump could leak (the output frame, the row
// pointers, the encoded bytes) is owned by the C++ caller, outside the jump's reach.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <string_view>

#include "imaging/codecs.h"
#include "imaging/rows.h"

namespace sorvane::imaging {
namespace {

// Safety nets behind the skipping of ancillary chunks below: no chunk buffer over 8 MiB, and
// no more than 1000 chunks kept.
constexpr png_alloc_size_t kChunkMallocMax = png_alloc_size_t{8} << 20;
constexpr png_uint_32 kChunkCacheMax = 1000;

// libpng's rows for one picture row, in RGBA rows of the same width: the raw row and the row
// after the transforms, each at most 8 bytes a pixel (16-bit RGBA).
constexpr std::uint64_t kLibpngRows = 4;
// Deflate turns one compressed byte into at most 1032 bytes (a 258-byte match in 2 bits).
constexpr std::uint64_t kMostInflatedPerByte = 1032;
constexpr std::uint64_t kInflateSlack = 4096;  // stream headers, and the first literals

constexpr std::string_view kRanOut = "read past the end of the data";

// libpng's messages name the reason for its errors; this sorts them.
DecodeError reasonFor(std::string_view message) {
    const auto says = [message](std::string_view text) {
        return message.find(text) != std::string_view::npos;
    };
    if (says(kRanOut) || says("Not enough image data") || says("Truncated compressed data")) {
        return DecodeError::Truncated;
    }
    if (says("Not a PNG file") || says("corrupted by ASCII conversion")) {
        return DecodeError::NotAPicture;
    }
    if (says("exceeds user limit") || says("memory") || says("Out of Memory")) {
        return DecodeError::TooLarge;
    }
    if (says("unhandled critical chunk")) {
        return DecodeError::Unsupported;
    }
    return DecodeError::Corrupt;
}

// Where the error handler leaves the reason before it jumps; libpng's error pointer.
struct ReadFailure {
    DecodeError reason = DecodeError::Corrupt;
};

// Both handlers stay silent: a bad file gives no image, only the reason.
[[noreturn]] void failQuietly(png_structp png, png_const_charp message) {
    if (auto* failure = static_cast<ReadFailure*>(png_get_error_ptr(png))) {
        failure->reason = reasonFor(message);
    }
    png_longjmp(png, 1);
}
void ignoreWarning(png_structp, png_const_charp) {}

// Reads from the caller's bytes and never past their end: asking for more is an error.
struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

void readFromMemory(png_structp png, png_bytep out, std::size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) {
        png_error(png, kRanOut.data());
    }
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

// Owns a png_struct made by `create` (for reading or for writing) and its info struct; `info` is
// null when either could not be made. Errors leave their reason in `failure`, when given.
template <auto create, auto destroy>
struct PngStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;

    explicit PngStructs(ReadFailure* failure = nullptr) {
        png = create(PNG_LIBPNG_VER_STRING, failure, failQuietly, ignoreWarning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
        }
    }
    ~PngStructs() { destroy(&png, &info); }
    PngStructs(const PngStructs&) = delete;
    PngStructs& operator=(const PngStructs&) = delete;
};

void destroyReadStructs(png_structpp png, png_infopp info) {
    png_destroy_read_struct(png, info, nullptr);
}

using ReadStructs = PngStructs<png_create_read_struct, destroyReadStructs>;
using WriteStructs = PngStructs<png_create_write_struct, png_destroy_write_struct>;

// Reads the chunks up to the first IDAT, without inflating any pixel data.
bool readHeader(png_structp png, png_infop info, MemorySource* source, png_uint_32* width,
                png_uint_32* height) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, source, readFromMemory);
    // Sides up to the format's own limit: the pixel budget decides what is too large.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    // Only IHDR, PLTE, tRNS, IDAT and IEND matter to the pixels; every other chunk is skipped
    // unread. libpng treats an oversized ancillary chunk as a mere warning and would allocate
    // (and clear) all of it, so text, profiles and the like are never handed to it at all.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // Bad CRCs: critical chunks fail, ancillary chunks are dropped with a (silent) warning.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    // The CRC of every IDAT chunk already guards the compressed bytes; zlib's own checksum of
    // the inflated bytes adds nothing but time (about a twentieth of a decode).
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

// Turns every colour type and bit depth into 8-bit RGBA. No gamma correction: the samples are
// taken as they are stored.
void requestRgba8(png_structp png, png_infop info) {
    const png_byte colorType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        png_set_tRNS_to_alpha(png);
    }
    if (bitDepth == 16) {
        png_set_scale_16(png);  // rounds, where stripping the low byte would truncate
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // only applies where no alpha is there yet
}

// Sets libpng up to hand over rows of 8-bit RGBA, width * 4 bytes each; returns how many
// passes the rows come in, or 0 when libpng's rows would not be that size. Only to be called
// where libpng may jump to.
int startRgbaRows(png_structp png, png_infop info, png_uint_32 width) {
    requestRgba8(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 ||
        png_get_rowbytes(png, info) != std::size_t{width} * 4) {
        return 0;  // never let libpng write rows wider than ours
    }
    return passes;
}

// The chunks after the pixels carry nothing we show, so png_read_end is never called: a file cut
// short after its last IDAT still gives its picture, and a clipped decode stops at its rows.

// The rows of a picture that is not interlaced, top down, until the sink has all it needs.
bool readRows(png_structp png, png_infop info, detail::RowSink* sink, png_uint_32 width) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    if (startRgbaRows(png, info, width) == 0) {
        return false;
    }
    while (!sink->done()) {
        png_read_row(png, sink->row(), nullptr);
        sink->push();
    }
    return true;
}

// Every Adam7 pass over an interlaced picture: its first `kept` rows end up in `rows`, the
// others are decoded into `spare` and dropped. The last pass stops after the kept rows.
bool readPasses(png_structp png, png_infop info, png_bytepp rows, png_uint_32 kept, png_bytep spare,
                png_uint_32 width, png_uint_32 height) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    const int passes = startRgbaRows(png, info, width);
    for (int pass = 0; pass < passes; ++pass) {
        const png_uint_32 end = pass + 1 == passes ? kept : height;
        for (png_uint_32 y = 0; y < end; ++y) {
            png_read_row(png, y < kept ? rows[y] : spare, nullptr);
        }
    }
    return passes != 0;
}

// Appends libpng's output to a vector; running out of memory becomes a libpng error, raised
// only after the catch block is left so the jump crosses no live C++ object.
struct MemorySink {
    Bytes* out;
};

void writeToMemory(png_structp png, png_bytep data, std::size_t length) {
    auto* sink = static_cast<MemorySink*>(png_get_io_ptr(png));
    bool failed = false;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (failed) {
        png_error(png, "out of memory");
    }
}

void flushNothing(png_structp) {}

// Writes RGBA rows as 8-bit RGBA, or as RGB (the alpha byte skipped as filler) when opaque.
bool writeImage(png_structp png, png_infop info, MemorySink* sink, png_bytepp rows,
                png_uint_32 width, png_uint_32 height, bool opaque) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_write_fn(png, sink, writeToMemory, flushNothing);
    png_set_IHDR(png, info, width, height, 8,
                 opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (opaque) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

bool hasConsistentSize(const Frame& frame) {
    return frame.width > 0 && frame.height > 0 && frame.width <= PNG_UINT_31_MAX &&
           frame.height <= PNG_UINT_31_MAX &&
           frame.rgba.size() == std::size_t{frame.width} * frame.height * 4;
}

std::uint32_t readBe32(ByteView bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The compressed pixel bytes the file holds: every IDAT chunk's data, as far as the file goes.
std::uint64_t compressedPixelBytes(ByteView bytes) {
    constexpr std::size_t kSignatureSize = 8;
    constexpr std::size_t kChunkOverhead = 12;  // length, type and CRC
    std::uint64_t total = 0;
    std::size_t at = kSignatureSize;
    while (bytes.size() - at >= 8) {
        const std::uint64_t length = readBe32(bytes, at);
        const ByteView type = bytes.subspan(at + 4, 4);
        if (std::equal(type.begin(), type.end(), "IDAT")) {
            total += std::min<std::uint64_t>(length, bytes.size() - at - 8);
        }
        if (length > bytes.size() - at - 8 || std::equal(type.begin(), type.end(), "IEND")) {
            break;
        }
        at += static_cast<std::size_t>(
            std::min<std::uint64_t>(length + kChunkOverhead, bytes.size() - at));
    }
    return total;
}

// False when the compressed data is too short to inflate to the first `rows` rows, so that a
// header claiming a huge picture over a few bytes of data is refused before any allocation.
// Interlaced rows are counted by their pixels alone, a lower bound for their passes.
bool dataCanHold(ByteView bytes, png_structp png, png_infop info, std::uint64_t rows) {
    const std::uint64_t capacity =
        compressedPixelBytes(bytes) * kMostInflatedPerByte + kInflateSlack;
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
        const std::uint64_t perRow = std::uint64_t{png_get_rowbytes(png, info)} + 1;  // filter
        return rows <= capacity / perRow;
    }
    const std::uint64_t rowBits = std::uint64_t{png_get_image_width(png, info)} *
                                  png_get_bit_depth(png, info) * png_get_channels(png, info);
    return rows <= (capacity * 8 + 7) / rowBits;
}

using detail::applyPlan;
using detail::failure;
using detail::OutputPlan;
using detail::RowSink;
using detail::stillPicture;

// Adam7 passes each cover the whole picture, so the rows to keep are held at full width until
// the passes are done: only the clipped rows for a clip, every row for a reduced decode.
DecodeResult decodeInterlaced(png_structp png, png_infop info, const OutputPlan& plan,
                              PixelBudget& budget, const ReadFailure& problem, png_uint_32 width,
                              png_uint_32 height) {
    const png_uint_32 kept = plan.factor == 1 ? plan.sourceRows : height;
    auto rows = makeFrame(width, kept, budget);
    if (!rows) {
        return failure(DecodeError::TooLarge, width, height);
    }
    std::vector<png_bytep> rowPointers(kept);
    for (png_uint_32 y = 0; y < kept; ++y) {
        rowPointers[y] = rows->pixel(0, y);
    }
    Bytes spare(kept < height ? std::size_t{width} * 4 : 0);
    if (!readPasses(png, info, rowPointers.data(), kept, spare.data(), width, height)) {
        return failure(problem.reason, width, height);
    }
    return stillPicture(applyPlan(std::move(*rows), plan, budget), width, height);
}

}  // namespace

namespace detail {

DecodeResult decodePng(ByteView bytes, const DecodeOptions& options, PixelBudget& budget) {
    ReadFailure problem;
    ReadStructs structs(&problem);
    if (structs.info == nullptr) {
        return failure(DecodeError::TooLarge);
    }
    MemorySource source{bytes.data(), bytes.size(), 0};
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!readHeader(structs.png, structs.info, &source, &width, &height)) {
        return failure(problem.reason);
    }
    // The size from IHDR is checked here, before any pixel data is inflated.
    const OutputPlan plan = planOutput(width, height, options);
    if (!mayAllocateFrame(plan.width, plan.height) || !mayAllocateFrame(width, kLibpngRows)) {
        return failure(DecodeError::TooLarge, width, height);
    }
    const bool interlaced = png_get_interlace_type(structs.png, structs.info) != PNG_INTERLACE_NONE;
    if (!dataCanHold(bytes, structs.png, structs.info, interlaced ? height : plan.sourceRows)) {
        return failure(DecodeError::Truncated, width, height);
    }
    if (interlaced) {
        return decodeInterlaced(structs.png, structs.info, plan, budget, problem, width, height);
    }
    auto sink = RowSink::make(plan, width, budget);
    if (!sink) {
        return failure(sink.error(), width, height);
    }
    if (!readRows(structs.png, structs.info, &*sink, width)) {
        return failure(problem.reason, width, height);
    }
    return stillPicture(sink->finish(), width, height);
}

}  // namespace detail

Bytes encodePng(const Frame& frame) {
    if (!hasConsistentSize(frame)) {
        return {};
    }
    WriteStructs structs;
    if (structs.info == nullptr) {
        return {};
    }
    // libpng copies each row before transforming it, so the frame is only read.
    std::vector<png_bytep> rows(frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        rows[y] = const_cast<png_bytep>(frame.pixel(0, y));
    }
    Bytes out;
    MemorySink sink{&out};
    if (!writeImage(structs.png, structs.info, &sink, rows.data(), frame.width, frame.height,
                    frame.isOpaque())) {
        return {};
    }
    return out;
}

}  // namespace sorvane::imaging
