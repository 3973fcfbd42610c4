// JPEG through libjpeg(-turbo), from and to memory.
//
// libjpeg reports fatal errors through error_exit, which must not return; ours long-jumps. Every
// setjmp below sits in a small function whose frame holds only plain pointers and integers, and
// the callbacks that jump own nothing, so a jump never skips a C++ destructor. The libjpeg
// structs themselves live in RAII holders in the C++ callers, outside the jump's reach.
#include <stdio.h>  // jpeglib.h needs FILE and size_t declared first

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/codecs.h"
#include "imaging/rows.h"

namespace sorvane::imaging {
namespace {

// A progressive file may hold any number of scans, and each one walks the whole picture again;
// no real encoder writes anywhere near this many.
constexpr int kMaxScans = 1000;
// What libjpeg may allocate for its own buffers (the coefficients of a multi-scan file mainly).
constexpr long kMaxLibraryMemory = static_cast<long>(kMaxPixelBytes);
// libjpeg's rows for the output, in RGBA rows of the picture's width: an iMCU row (up to 16
// rows) of every component before and after upsampling, with the context rows around it. It
// does not count these against kMaxLibraryMemory.
constexpr std::uint64_t kLibjpegRows = 32;

// Shared by reader and writer: where error_exit jumps to, and why. libjpeg's client_data points
// here.
struct JumpTarget {
    std::jmp_buf buffer;
    DecodeError reason = DecodeError::Corrupt;
    bool ranOut = false;  // the data ended and libjpeg went on with an invented end of image
};

JumpTarget& targetOf(j_common_ptr info) {
    return *static_cast<JumpTarget*>(info->client_data);
}

DecodeError reasonFor(int code, bool ranOut) {
    switch (code) {
        case JERR_NO_SOI:
            return DecodeError::NotAPicture;
        case JERR_INPUT_EMPTY:
        case JERR_INPUT_EOF:
            return DecodeError::Truncated;
        case JERR_IMAGE_TOO_BIG:
        case JERR_OUT_OF_MEMORY:
            return DecodeError::TooLarge;
        case JERR_BAD_PRECISION:       // 12- and 16-bit samples
        case JERR_SOF_UNSUPPORTED:     // lossless and hierarchical coding
        case JERR_NOT_COMPILED:        // a coding this libjpeg was built without
        case JERR_ARITH_NOTIMPL:       // likewise
        case JERR_CONVERSION_NOTIMPL:  // a colour space with no conversion to RGB
            return DecodeError::Unsupported;
        default:
            // Once the data has run out, what libjpeg finds wrong comes from the missing end.
            return ranOut ? DecodeError::Truncated : DecodeError::Corrupt;
    }
}

[[noreturn]] void jump(j_common_ptr info, DecodeError reason) {
    targetOf(info).reason = reason;
    std::longjmp(targetOf(info).buffer, 1);
}

[[noreturn]] void jumpOnError(j_common_ptr info) {
    jump(info, reasonFor(info->err->msg_code, targetOf(info).ranOut));
}

// Warnings (a file cut short, corrupt data) are not printed; see decodeJpeg for what they mean.
// The one that says the data ended is remembered, to name the reason for a later error.
void noteWarning(j_common_ptr info, int level) {
    if (level >= 0) {
        return;  // trace messages
    }
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        targetOf(info).ranOut = true;
    }
}
void stayQuiet(j_common_ptr) {}

void stopEndlessScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        jump(info, DecodeError::Corrupt);
    }
}

struct Reader {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    JumpTarget target{};

    Reader() {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = jumpOnError;
        errors.emit_message = noteWarning;
        errors.output_message = stayQuiet;
        info.client_data = &target;
    }
    // Safe on a struct that creation never reached or left half made: it frees what exists.
    ~Reader() { jpeg_destroy_decompress(&info); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
};

bool readHeader(Reader* reader, const std::uint8_t* data, std::size_t size) {
    if (setjmp(reader->target.buffer) != 0) {
        return false;
    }
    jpeg_create_decompress(&reader->info);  // keeps err and client_data, clears the rest
    reader->info.mem->max_memory_to_use = kMaxLibraryMemory;
    reader->progress.progress_monitor = stopEndlessScans;
    reader->info.progress = &reader->progress;
    jpeg_mem_src(&reader->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&reader->info, TRUE);
    return true;
}

bool isCmyk(J_COLOR_SPACE space) {
    return space == JCS_CMYK || space == JCS_YCCK;
}

// A side at `eighths` / 8 of its size, rounded up as libjpeg rounds it.
JDIMENSION scaledSide(JDIMENSION side, unsigned eighths) {
    return static_cast<JDIMENSION>((std::uint64_t{side} * eighths + 7) / 8);
}

std::uint8_t scaleBy(unsigned value, unsigned factor) {
    return static_cast<std::uint8_t>((value * factor + 127) / 255);
}

// libjpeg hands CMYK over as stored. Files with an Adobe APP14 marker (Photoshop and libjpeg
// itself write one for CMYK) store the inks inverted, 255 meaning no ink, so R = C' * K' / 255;
// without the marker the inks are taken as plain, R = (255 - C) * (255 - K) / 255.
void cmykToRgba(std::uint8_t* pixels, std::size_t count, bool inverted) {
    for (std::uint8_t* p = pixels; p != pixels + count * 4; p += 4) {
        const unsigned flip = inverted ? 0 : 255;
        const unsigned k = p[3] ^ flip;
        p[0] = scaleBy(p[0] ^ flip, k);
        p[1] = scaleBy(p[1] ^ flip, k);
        p[2] = scaleBy(p[2] ^ flip, k);
        p[3] = 0xFF;
    }
}

// Starts decompressing at `eighths` / 8 of the full size (libjpeg scales in the DCT), RGBA for
// grey, YCbCr and RGB files, CMYK (converted afterwards) for CMYK and YCCK files. False unless
// the output is width x height, 4 bytes a pixel.
bool startOutput(Reader* reader, unsigned eighths, JDIMENSION width, JDIMENSION height) {
    if (setjmp(reader->target.buffer) != 0) {
        return false;
    }
    jpeg_decompress_struct& info = reader->info;
    info.out_color_space = isCmyk(info.jpeg_color_space) ? JCS_CMYK : JCS_EXT_RGBA;
    info.scale_num = eighths;
    info.scale_denom = 8;
    jpeg_start_decompress(&info);
    if (info.output_width != width || info.output_height != height || info.output_components != 4) {
        reader->target.reason = DecodeError::Corrupt;
        return false;  // never let libjpeg write rows wider than ours
    }
    return true;
}

// Narrows the output to the first `*columns` pixels, which libjpeg rounds up to whole iMCUs.
bool cropOutput(Reader* reader, JDIMENSION* columns) {
    if (setjmp(reader->target.buffer) != 0) {
        return false;
    }
    JDIMENSION left = 0;
    jpeg_crop_scanline(&reader->info, &left, columns);
    return true;
}

// Where libjpeg writes its output rows before they are copied to the sink. libjpeg-turbo writes
// a row that starts 16- or 32-byte aligned with non-temporal stores, which bypass the cache:
// slow when the destination's lines are cached (a frame is zeroed when it is made) and slow
// again when the pixels are read soon after. These rows start one pixel past a 64-byte line
// (with a pitch of whole lines), so they never have that alignment and stay in the cache.
class ScanlineBuffer {
public:
    ScanlineBuffer(JDIMENSION width, JDIMENSION rows)
        : pitch_((std::size_t{width} * 4 + kLine - 1) / kLine * kLine),
          bytes_(pitch_ * rows + kLine + kOffPixel),
          rows_(rows) {
        const auto address = reinterpret_cast<std::uintptr_t>(bytes_.data());
        std::uint8_t* first = bytes_.data() + (kLine - address % kLine) % kLine + kOffPixel;
        for (JDIMENSION r = 0; r < rows; ++r) {
            rows_[r] = first + r * pitch_;
        }
    }

    JSAMPARRAY rows() { return rows_.data(); }
    JDIMENSION count() const { return static_cast<JDIMENSION>(rows_.size()); }

private:
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kOffPixel = 4;

    std::size_t pitch_;
    Bytes bytes_;
    std::vector<JSAMPROW> rows_;
};

// Reads rows until the sink has all it needs (the decompressor is then dropped unfinished),
// `buffer.count()` at a time, handing each row's first `columns` pixels over.
bool readRowsInto(Reader* reader, ScanlineBuffer* buffer, JDIMENSION columns, detail::RowSink* sink,
                  bool cmykInverted) {
    if (setjmp(reader->target.buffer) != 0) {
        return false;
    }
    jpeg_decompress_struct& info = reader->info;
    while (!sink->done()) {
        const JDIMENSION read = jpeg_read_scanlines(&info, buffer->rows(), buffer->count());
        if (read == 0) {
            reader->target.reason = DecodeError::Truncated;
            return false;  // cannot happen with a memory source, but must not loop for ever
        }
        for (JDIMENSION r = 0; r < read && !sink->done(); ++r) {
            std::uint8_t* row = buffer->rows()[r];
            if (isCmyk(info.jpeg_color_space)) {
                cmykToRgba(row, columns, cmykInverted);
            }
            std::memcpy(sink->row(), row, std::size_t{columns} * 4);
            sink->push();
        }
    }
    // jpeg_finish_decompress is not called: what follows the last row needed shows nothing.
    return true;
}

// Collects the compressed bytes: libjpeg fills a fixed chunk, which is appended to `out` each
// time it is full and once more at the end. Running out of memory becomes a libjpeg error,
// raised only after the catch block is left.
struct Destination {
    jpeg_destination_mgr manager{};  // first, so libjpeg's pointer to it leads back here
    Bytes* out = nullptr;
    JOCTET chunk[1 << 16]{};
};

bool appendChunk(Destination* destination, std::size_t length) {
    try {
        destination->out->insert(destination->out->end(), destination->chunk,
                                 destination->chunk + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

Destination* destinationOf(j_compress_ptr info) {
    return reinterpret_cast<Destination*>(info->dest);
}

void startChunk(j_compress_ptr info) {
    Destination* destination = destinationOf(info);
    destination->manager.next_output_byte = destination->chunk;
    destination->manager.free_in_buffer = sizeof destination->chunk;
}

boolean flushChunk(j_compress_ptr info) {
    if (!appendChunk(destinationOf(info), sizeof destinationOf(info)->chunk)) {
        jumpOnError(reinterpret_cast<j_common_ptr>(info));
    }
    startChunk(info);
    return TRUE;
}

void flushLastChunk(j_compress_ptr info) {
    Destination* destination = destinationOf(info);
    if (!appendChunk(destination,
                     sizeof destination->chunk - destination->manager.free_in_buffer)) {
        jumpOnError(reinterpret_cast<j_common_ptr>(info));
    }
}

struct Writer {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    JumpTarget target{};
    Destination destination{};

    explicit Writer(Bytes* out) {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = jumpOnError;
        errors.output_message = stayQuiet;
        info.client_data = &target;
        destination.out = out;
        destination.manager.init_destination = startChunk;
        destination.manager.empty_output_buffer = flushChunk;
        destination.manager.term_destination = flushLastChunk;
    }
    ~Writer() { jpeg_destroy_compress(&info); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
};

// Compresses RGBA rows at quality 75; the fourth byte of every pixel is skipped, not blended.
bool writeImage(Writer* writer, std::uint8_t** rows, JDIMENSION width, JDIMENSION height) {
    if (setjmp(writer->target.buffer) != 0) {
        return false;
    }
    jpeg_compress_struct& info = writer->info;
    jpeg_create_compress(&info);  // keeps err and client_data, clears the rest
    info.dest = &writer->destination.manager;
    info.image_width = width;
    info.image_height = height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < height) {
        jpeg_write_scanlines(&info, rows + info.next_scanline, height - info.next_scanline);
    }
    jpeg_finish_compress(&info);
    return true;
}

using detail::failure;
using detail::OutputPlan;
using detail::planOutput;
using detail::RowSink;
using detail::stillPicture;

// The smallest DCT scale, in eighths, that still gives at least the fitted size.
unsigned fittingEighths(JDIMENSION width, JDIMENSION height, Extent box) {
    const Extent needed = detail::fittedSize(width, height, box);
    unsigned eighths = 1;
    while (eighths < 8 && (scaledSide(width, eighths) < needed.width ||
                           scaledSide(height, eighths) < needed.height)) {
        ++eighths;
    }
    return eighths;
}

}  // namespace

namespace detail {

// A file cut short, or with corrupt entropy data, still decodes: libjpeg pads what is missing
// (grey) and warns, and the padded picture is returned, as viewers show it. A file cut before
// its first scan has no picture and gives Truncated.
//
// A fit decodes at the smallest DCT scale that still fills the box. A clip reads only the rows
// above its bottom edge, and only whole iMCUs up to one past its right edge, so that the
// smoothing of chroma at the crop's edge never reaches a kept pixel.
DecodeResult decodeJpeg(ByteView bytes, const DecodeOptions& options, PixelBudget& budget) {
    Reader reader;
    if (!readHeader(&reader, bytes.data(), bytes.size())) {
        return failure(reader.target.reason);
    }
    const JDIMENSION width = reader.info.image_width;
    const JDIMENSION height = reader.info.image_height;
    const unsigned eighths = options.fit ? fittingEighths(width, height, *options.fit) : 8;
    const JDIMENSION outputWidth = scaledSide(width, eighths);
    const JDIMENSION outputHeight = scaledSide(height, eighths);
    const OutputPlan plan = options.fit ? planOutput(outputWidth, outputHeight, {})
                                        : planOutput(width, height, options);
    // Checked before jpeg_start_decompress allocates anything for the picture: the frame, and
    // libjpeg's own rows, which span the whole width whatever is kept of it.
    if (!mayAllocateFrame(plan.width, plan.height) || !mayAllocateFrame(width, kLibjpegRows)) {
        return failure(DecodeError::TooLarge, width, height);
    }
    if (!startOutput(&reader, eighths, outputWidth, outputHeight)) {
        return failure(reader.target.reason, width, height);
    }
    const JDIMENSION iMcuWidth = static_cast<JDIMENSION>(reader.info.max_h_samp_factor) * DCTSIZE;
    JDIMENSION columns = (plan.width + iMcuWidth - 1) / iMcuWidth * iMcuWidth + iMcuWidth;
    if (columns < outputWidth && !cropOutput(&reader, &columns)) {
        return failure(reader.target.reason, width, height);
    }
    // One iMCU row: the most rows one call can give.
    const auto rows =
        static_cast<JDIMENSION>(reader.info.max_v_samp_factor * reader.info.min_DCT_scaled_size);
    if (!mayAllocateFrame(reader.info.output_width, rows + 1)) {
        return failure(DecodeError::TooLarge, width, height);
    }
    ScanlineBuffer buffer(reader.info.output_width, rows);
    auto sink = RowSink::make(plan, plan.width, budget);
    if (!sink) {
        return failure(sink.error(), width, height);
    }
    if (!readRowsInto(&reader, &buffer, plan.width, &*sink, reader.info.saw_Adobe_marker != 0)) {
        return failure(reader.target.reason, width, height);
    }
    return stillPicture(sink->finish(), width, height);
}

}  // namespace detail

Bytes encodeJpeg(const Frame& frame) {
    if (frame.width == 0 || frame.height == 0 || frame.width > JPEG_MAX_DIMENSION ||
        frame.height > JPEG_MAX_DIMENSION ||
        frame.rgba.size() != std::size_t{frame.width} * frame.height * 4) {
        return {};
    }
    // libjpeg only reads the rows; its interface just lacks the const.
    std::vector<std::uint8_t*> rows(frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        rows[y] = const_cast<std::uint8_t*>(frame.pixel(0, y));
    }
    Bytes out;
    auto writer = std::make_unique<Writer>(&out);  // on the heap: it holds a 64 KiB chunk
    if (!writeImage(writer.get(), rows.data(), frame.width, frame.height)) {
        return {};
    }
    return out;
}

}  // namespace sorvane::imaging
