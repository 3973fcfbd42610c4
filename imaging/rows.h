// What a decode keeps of a picture under its options, and the sink decoders hand their rows to,
// top to bottom, so that each format need not know about clipping or reducing.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/codecs.h"

namespace sorvane::imaging::detail {

// What a decode of a picture keeps: the frame it returns and the source pixels that go into it.
struct OutputPlan {
    std::uint32_t width = 0;  // of the returned frame
    std::uint32_t height = 0;
    std::uint32_t factor = 1;  // each returned pixel averages a factor x factor box of the source
    std::uint32_t sourceColumns = 0;  // the source pixels needed, from the left
    std::uint32_t sourceRows = 0;     // and from the top
};

// The picture's size at the scale that fits it into `box`, rounded up; its own size when it fits
// already.
Extent fittedSize(std::uint32_t width, std::uint32_t height, Extent box);

OutputPlan planOutput(std::uint32_t width, std::uint32_t height, const DecodeOptions& options);

// Takes source rows of `inputWidth` pixels (at least the plan's sourceColumns; any beyond them
// are ignored) top to bottom and builds the plan's frame: rows copied straight, clipped, or
// averaged box by box. A row is written where row() points, then handed over with push().
class RowSink {
public:
    // Takes the frame from the budget: TooLarge when it refuses it, or when a working row (one
    // source row, one row of box sums) would be over the single-frame limit. Working rows are
    // checked, not charged: the budget counts frames.
    static Outcome<RowSink> make(const OutputPlan& plan, std::uint32_t inputWidth,
                                 PixelBudget& budget);

    std::uint8_t* row();
    void push();
    // True once every source row the plan needs has been pushed.
    bool done() const { return pushed_ == plan_.sourceRows; }
    // The frame; whatever rows were never pushed stay transparent black.
    Frame finish();

private:
    RowSink(const OutputPlan& plan, std::uint32_t inputWidth, Frame frame);
    bool writesStraight() const { return plan_.factor == 1 && inputWidth_ == plan_.width; }
    void addToBoxes();
    void emitBoxRow();

    OutputPlan plan_;
    std::uint32_t inputWidth_;
    Frame frame_;
    std::vector<std::uint8_t> scratch_;  // the row being written, when it is not a frame row
    std::vector<std::uint64_t> sums_;    // per returned pixel: R x A, G x A, B x A, A
    std::uint32_t pushed_ = 0;
    std::uint32_t rowsInBox_ = 0;
};

// A picture its decoder had to hold whole (its rows come in any order), brought to the plan:
// clipped in place, or reduced into a new frame. When the budget cannot take the reduced frame
// as well, the whole one is returned, which a fit allows. `decoded` holds at least the plan's
// source rows, at full width.
Frame applyPlan(Frame decoded, const OutputPlan& plan, PixelBudget& budget);

}  // namespace sorvane::imaging::detail
