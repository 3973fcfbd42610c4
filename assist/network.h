// The network and its losses. Torch is seen here only: the engine's own sources and its tests
// include this header, nothing else of the tool does.
#pragma once

// The parts of Torch the engine uses, not <torch/torch.h>: each source that includes this header
// spends most of its build reading Torch's headers. IValue comes first: clang in C++20 needs it
// complete where the module headers first hold vectors of it.
#include <ATen/core/ivalue.h>
#include <torch/nn/module.h>
#include <torch/nn/modules/container/sequential.h>
#include <torch/nn/modules/linear.h>
#include <torch/nn/modules/rnn.h>
#include <torch/utils.h>

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "assist/schedule.h"
#include "assist/scoring.h"

namespace sorvane::assist {

// What the network says about each frame: which character (case-blind, with the blank) and,
// for each letter, the log-odds of upper case. The log-odds are one "upper" score shared by all
// letters plus a per-letter offset, so what one letter teaches about case reaches the others.
struct FrameOutputs {
    torch::Tensor blind;      // [frames, batch, kBlindClasses] logits
    torch::Tensor caseScore;  // [frames, batch, kLetters] log-odds of upper case
};

// A small CRNN: four convolution blocks, a bidirectional GRU over the columns, two heads; its
// breadth is the channels of the first block (see kNetworkChannels).
class CaseNetImpl : public torch::nn::Module {
public:
    explicit CaseNetImpl(std::int64_t channels = kNetworkChannels);
    std::int64_t channels() const { return channels_; }
    // pictures: [batch, 1, kInputHeight, kInputWidth] floats in [0, 1].
    FrameOutputs forward(const torch::Tensor& pictures);

private:
    std::int64_t channels_;
    torch::nn::Sequential features_{nullptr};
    torch::nn::Linear squeeze_{nullptr};
    torch::nn::GRU recurrent_{nullptr};
    torch::nn::Linear blindHead_{nullptr};
    torch::nn::Linear sharedCase_{nullptr};
    torch::nn::Linear letterCase_{nullptr};
};
TORCH_MODULE(CaseNet);

// Whether a network of this breadth can be built: what a model file's weights claim is checked
// before a network is made for them.
bool validChannels(std::int64_t channels);

// Case-blind log-probabilities: [frames, batch, kBlindClasses].
torch::Tensor blindLogProbs(const FrameOutputs& outputs);

// The network's case-sensitive log-probabilities over all kClasses: each letter class gets
// log P(letter) + log P(this case). What proposals are scored with.
torch::Tensor caseSensitiveLogProbs(const FrameOutputs& outputs);

// Log-probabilities over all kClasses when a target's letter case is right with probability
// `trust` (one value a sample, [batch], in [½, 1]): each letter class gets
// log P(letter) + log(trust·P(this case) + (1 − trust)·P(other case)). Trust is held a hair below
// 1 so the loss stays finite, which also caps a frame's case log-odds at about ±13.8: near enough
// the case-sensitive log-probabilities to learn from, not to score with. At trust ½ every casing
// of a letter scores alike and only the case-blind part learns.
torch::Tensor trustedLogProbs(const FrameOutputs& outputs, const torch::Tensor& trust);

// How undecided the network is about the case of the letters it sees where the case is not
// known, per sample ([batch]): the binary entropy of each frame's case, weighed by how likely the
// frame shows that letter and by how far the target's case is unknown (all at trust ½, nothing
// at trust 1). Lowering it makes the network sort the letters nobody settled into two clear
// groups that the settled ones name, instead of fitting the few settled pictures alone.
torch::Tensor caseEntropy(const FrameOutputs& outputs, const torch::Tensor& trust);

// The CTC loss of each sample ([batch]) for targets given as classes of the table.
torch::Tensor ctcLosses(const torch::Tensor& logProbs,
                        const std::vector<std::vector<int>>& targets);

// Pictures as the network takes them, from InputPicture bytes: [batch, 1, H, W] floats.
torch::Tensor pictureBatch(const torch::Tensor& bytes);

// How a training picture is moved before a step: shifted, then scaled, stretched across on top
// of the scale and turned, about its centre.
struct Warp {
    double angle = 0;    // radians, anticlockwise as shown
    double scale = 1;    // both ways
    double stretch = 1;  // across only
    double dx = 0;       // pixels to the right
    double dy = 0;       // pixels down
};

// Pictures [batch, 1, H, W] each moved by its warp; what comes in at the edges is background.
torch::Tensor warped(const torch::Tensor& pictures, std::span<const Warp> warps);

// What one run of training learns from.
struct TrainingSet {
    torch::Tensor pictures;                 // [samples, kInputHeight, kInputWidth] uint8
    std::vector<std::vector<int>> targets;  // classes of each sample's label
    std::vector<float> trust;               // how far each target's case is to be believed
    std::vector<std::size_t> settled;       // indices whose case the user settled (trust 1)
};

// Trains `net` in place; `progress(fraction)` is asked after every step and stops the run when
// it returns false (the function then returns false too).
bool trainNetwork(CaseNet& net, const TrainingSet& set, const TrainingSchedule& schedule,
                  const std::function<bool(double)>& progress);

// The network's log-probabilities over all classes for one picture, [kFrames x kClasses]
// row-major, as LogProbTable wants them.
std::vector<float> logProbTable(CaseNet& net, const torch::Tensor& pictureBytes);

// The tables of one picture seen through each of `views`, in their order.
std::vector<std::vector<float>> logProbTables(CaseNet& net, const torch::Tensor& pictureBytes,
                                              std::span<const Warp> views);

}  // namespace sorvane::assist
