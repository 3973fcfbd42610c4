// The data set of a run, and the draw of the samples held out of training to calibrate "sure".
// Torch-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assist/advisor.h"
#include "assist/picture.h"
#include "assist/scoring.h"
#include "assist/selection.h"

namespace sorvane::assist {

// Labels longer than this cannot be aligned to the frames with blanks between repeats.
inline constexpr std::size_t kMaxLabel = kFrames / 2;
// A label the engine can advise: ASCII letters and digits, short enough for the frames.
bool advisable(const std::string& label);

// The samples of a run whose pictures could be read and whose labels can be advised.
struct DataSet {
    std::vector<InputPicture> pictures;
    std::vector<std::string> names;
    std::vector<std::optional<std::string>> settled;
    std::vector<std::string> files;
    // The label of a sample saved under a sure proposal unseen (its `settled` is empty): it
    // teaches as a proposal does.
    std::vector<std::optional<std::string>> accepted;
    std::size_t size() const { return pictures.size(); }
};
// Reads the pictures; nothing when `progress` (fractions of the reading) asks to stop.
std::optional<DataSet> readDataSet(const std::vector<TrainingSample>& samples,
                                   const std::function<bool(double)>& progress);

// Which samples are held out of training to calibrate, and what the names are worth.
struct HeldOutDraw {
    CaseEvidence evidence;
    double nameReliability = 0.5;
    // The settled samples in their held-out order: the first `heldOut` are held out.
    std::vector<std::size_t> settled;
    std::size_t heldOut = 0;
    // Names that mix cases, and too few corrections to check them by: a fifth of the samples
    // nobody settled learn their pictures case-blind, and the names are checked on theirs
    // (thousands of letters against the few of a fifth of the corrections, which then all train).
    bool namesCalibrate = false;
    std::vector<std::size_t> namesHeldOut;
    std::vector<bool> isHeldOut;      // per sample: a settled one held out
    std::vector<bool> isNameHeldOut;  // per sample: one whose name calibrates

    // The samples a new network is checked on: the settled ones held out, or the names'.
    std::vector<std::size_t> calibrating() const;
};
// Draws the held-out samples of a run: never an accepted one, which would calibrate the model on
// its own sure answers. A settled sample's place in the held-out order is drawn
// from its file name and the seed, so that a sample held out stays held out as the corrections
// grow, and a model fine-tuned on earlier corrections is not checked on pictures it trained on.
HeldOutDraw drawHeldOut(const DataSet& data, LearningMode mode, std::uint64_t seed);

}  // namespace sorvane::assist
