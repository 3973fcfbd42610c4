/*
 * Works out how much of a picture to keep and builds the returned RGBA frame from its source rows.
 * planOutput turns the options into a plan, and RowSink then carries it out: after make, the
 * caller repeats row, fill, push until done, then calls finish. With factor 1 the rows are copied;
 * with a larger one they pass through scratch_ into sums_, and a finished box row is averaged into
 * the frame. applyPlan does the same for a picture already held whole, clipping in place or
 * feeding its rows through a sink.
 */
#include "imaging/rows.h"

#include <algorithm>
#include <cstring>

namespace sorvane::imaging::detail {
namespace {

std::uint32_t atLeastOne(std::uint32_t value) {
    return std::max<std::uint32_t>(value, 1);
}

// The denominator must not be zero. Working in 64 bits keeps the product of two 32-bit sides, plus
// the rounding term, from overflowing.
std::uint32_t ceilDiv(std::uint64_t numerator, std::uint64_t denominator) {
    return static_cast<std::uint32_t>((numerator + denominator - 1) / denominator);
}

}  // namespace

Extent fittedSize(std::uint32_t width, std::uint32_t height, Extent box) {
    const std::uint64_t boxWidth = atLeastOne(box.width);
    const std::uint64_t boxHeight = atLeastOne(box.height);
    if (width <= boxWidth && height <= boxHeight) {
        return {width, height};
    }
    // The side that meets the box first sets the scale: compare boxWidth / width with
    // boxHeight / height without dividing.
    if (boxWidth * height <= boxHeight * width) {
        return {static_cast<std::uint32_t>(boxWidth),
                atLeastOne(ceilDiv(std::uint64_t{height} * boxWidth, width))};
    }
    return {atLeastOne(ceilDiv(std::uint64_t{width} * boxHeight, height)),
            static_cast<std::uint32_t>(boxHeight)};
}

OutputPlan planOutput(std::uint32_t width, std::uint32_t height, const DecodeOptions& options) {
    OutputPlan plan{width, height, 1, width, height};
    if (options.fit) {
        const Extent needed = fittedSize(width, height, *options.fit);
        // Both ratios round down and the smaller wins, so the frame is never smaller than the
        // fitted size but may exceed the box: 1000 x 700 into 300 x 300 needs 300 x 210, giving
        // factor 3 and a 334 x 234 frame. A fit needs nonzero sides, which become divisors here.
        plan.factor = atLeastOne(std::min(width / needed.width, height / needed.height));
        plan.width = ceilDiv(width, plan.factor);
        plan.height = ceilDiv(height, plan.factor);
    } else if (options.clip) {
        plan.width = std::min(width, atLeastOne(options.clip->width));
        plan.height = std::min(height, atLeastOne(options.clip->height));
        plan.sourceColumns = plan.width;
        plan.sourceRows = plan.height;
    }
    return plan;
}

Outcome<RowSink> RowSink::make(const OutputPlan& plan, std::uint32_t inputWidth,
                               PixelBudget& budget) {
    auto frame = makeFrame(plan.width, plan.height, budget);
    if (!frame) {
        return DecodeError::TooLarge;
    }
    RowSink sink(plan, inputWidth, std::move(*frame));
    if (!sink.writesStraight()) {
        // One row to decode into; the box sums take 32 bytes a returned pixel: 8 RGBA pixels.
        constexpr std::uint64_t kSumsInPixels = 8;
        if (!mayAllocateFrame(inputWidth, 1) || !mayAllocateFrame(plan.width, kSumsInPixels)) {
            return DecodeError::TooLarge;
        }
        sink.scratch_.resize(std::size_t{inputWidth} * 4);
        // resize zeroes the sums, which addToBoxes relies on as it only ever adds.
        sink.sums_.resize(plan.factor > 1 ? std::size_t{plan.width} * 4 : 0);
    }
    return sink;
}

Frame applyPlan(Frame decoded, const OutputPlan& plan, PixelBudget& budget) {
    if (plan.factor == 1) {
        // Each kept row moves to the left and up, never over a row still to be moved.
        for (std::uint32_t y = 0; y < plan.height; ++y) {
            // Source and target can overlap, hence memmove: clipping 5 columns to 4 moves row 1
            // from byte 20 to byte 16.
            std::memmove(decoded.rgba.data() + std::size_t{y} * plan.width * 4, decoded.pixel(0, y),
                         std::size_t{plan.width} * 4);
        }
        decoded.width = plan.width;
        decoded.height = plan.height;
        decoded.rgba.resize(std::size_t{plan.width} * plan.height * 4);
        return decoded;
    }
    auto sink = RowSink::make(plan, decoded.width, budget);
    // A refusal is no error here, so callers must take the size from the returned frame, not from
    // the plan.
    if (!sink) {
        return decoded;
    }
    for (std::uint32_t y = 0; !sink->done(); ++y) {
        std::memcpy(sink->row(), decoded.pixel(0, y), std::size_t{decoded.width} * 4);
        sink->push();
    }
    return sink->finish();
}

RowSink::RowSink(const OutputPlan& plan, std::uint32_t inputWidth, Frame frame)
    : plan_(plan), inputWidth_(inputWidth), frame_(std::move(frame)) {}

// Ask again after each push, and only while done() is false: a straight sink's pointer moves on
// with pushed_ and would end up past the last row.
std::uint8_t* RowSink::row() {
    return writesStraight() ? frame_.pixel(0, pushed_) : scratch_.data();
}

void RowSink::push() {
    if (done()) {
        return;
    }
    if (plan_.factor == 1) {
        if (!writesStraight()) {
            std::memcpy(frame_.pixel(0, pushed_), scratch_.data(), std::size_t{plan_.width} * 4);
        }
        ++pushed_;
        return;
    }
    addToBoxes();
    ++pushed_;
    // pushed_ is raised first so that done() also closes a last, shorter box: 7 rows at factor 3
    // emit after rows 3, 6 and 7.
    if (++rowsInBox_ == plan_.factor || done()) {
        emitBoxRow();
    }
}

// Colours are weighted by their alpha, so the colour of a transparent pixel never bleeds into
// its box.
void RowSink::addToBoxes() {
    const std::uint8_t* in = scratch_.data();
    std::uint64_t* sum = sums_.data();
    for (std::uint32_t box = 0; box < plan_.width; ++box, sum += 4) {
        // The last box may be narrower, and the 64-bit product keeps its right edge from wrapping.
        const std::uint32_t end =
            std::min<std::uint64_t>(plan_.sourceColumns, std::uint64_t{box + 1} * plan_.factor);
        for (std::uint32_t x = box * plan_.factor; x < end; ++x, in += 4) {
            const std::uint64_t alpha = in[3];
            sum[0] += in[0] * alpha;
            sum[1] += in[1] * alpha;
            sum[2] += in[2] * alpha;
            sum[3] += alpha;
        }
    }
}

void RowSink::emitBoxRow() {
    std::uint8_t* out = frame_.pixel(0, (pushed_ - 1) / plan_.factor);
    std::uint64_t* sum = sums_.data();
    for (std::uint32_t box = 0; box < plan_.width; ++box, sum += 4, out += 4) {
        const std::uint64_t columns =
            std::min<std::uint64_t>(plan_.factor, plan_.sourceColumns - box * plan_.factor);
        const std::uint64_t pixels = columns * rowsInBox_;
        const std::uint64_t alpha = sum[3];
        for (int c = 0; c < 3; ++c) {
            // Adding half the divisor rounds to nearest. One opaque red pixel and one transparent
            // one give red 65025 / 255 = 255 and alpha (255 + 1) / 2 = 128.
            out[c] = static_cast<std::uint8_t>(alpha == 0 ? 0 : (sum[c] + alpha / 2) / alpha);
        }
        out[3] = static_cast<std::uint8_t>((alpha + pixels / 2) / pixels);
        std::fill(sum, sum + 4, 0);
    }
    rowsInBox_ = 0;
}

Frame RowSink::finish() {
    return std::move(frame_);
}

}  // namespace sorvane::imaging::detail
