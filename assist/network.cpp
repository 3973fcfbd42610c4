#include "assist/network.h"

#include <torch/nn/functional/vision.h>
#include <torch/nn/modules/activation.h>
#include <torch/nn/modules/batchnorm.h>
#include <torch/nn/modules/conv.h>
#include <torch/nn/modules/pooling.h>
#include <torch/nn/utils/clip_grad.h>
#include <torch/optim/adam.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "assist/picture.h"

namespace sorvane::assist {
namespace {

namespace nn = torch::nn;

void addConvolutionBlock(nn::Sequential& features, std::int64_t in, std::int64_t out,
                         std::int64_t poolHeight, std::int64_t poolWidth) {
    features->push_back(nn::Conv2d(nn::Conv2dOptions(in, out, 3).padding(1).bias(false)));
    features->push_back(nn::BatchNorm2d(out));
    features->push_back(nn::ReLU());
    features->push_back(nn::MaxPool2d(nn::MaxPool2dOptions({poolHeight, poolWidth})));
}

constexpr std::int64_t kFeatureRows = kInputHeight / 16;

}  // namespace

bool validChannels(std::int64_t channels) {
    return channels > 0 && channels <= 4 * kNetworkChannels && channels % 3 == 0;
}

CaseNetImpl::CaseNetImpl(std::int64_t channels) : channels_(channels) {
    // At 24 channels: 24, 48, 64 and 96 channels, 128 inputs to a GRU of 96 each way.
    const std::int64_t last = 4 * channels;
    const std::int64_t squeezed = 16 * channels / 3;
    const std::int64_t recurrent = 4 * channels;
    // 32 x 128 → 16 x 64 → 8 x 32 → 4 x 32 → 2 x 32: one frame every four columns.
    nn::Sequential features;
    addConvolutionBlock(features, 1, channels, 2, 2);
    addConvolutionBlock(features, channels, 2 * channels, 2, 2);
    addConvolutionBlock(features, 2 * channels, 8 * channels / 3, 2, 1);
    addConvolutionBlock(features, 8 * channels / 3, last, 2, 1);
    features_ = register_module("features", features);
    squeeze_ = register_module("squeeze", nn::Linear(last * kFeatureRows, squeezed));
    recurrent_ = register_module("recurrent",
                                 nn::GRU(nn::GRUOptions(squeezed, recurrent).bidirectional(true)));
    blindHead_ = register_module("blind", nn::Linear(2 * recurrent, kBlindClasses));
    sharedCase_ = register_module("sharedCase", nn::Linear(2 * recurrent, 1));
    letterCase_ = register_module("letterCase", nn::Linear(2 * recurrent, kLetters));
}

FrameOutputs CaseNetImpl::forward(const torch::Tensor& pictures) {
    torch::Tensor x = features_->forward(pictures);  // [B, C, rows, frames]
    x = x.permute({3, 0, 1, 2}).flatten(2);          // [frames, B, C·rows]
    x = torch::relu(squeeze_->forward(x));
    x = std::get<0>(recurrent_->forward(x));  // [frames, B, 2·hidden]
    return {blindHead_->forward(x), sharedCase_->forward(x) + letterCase_->forward(x)};
}

torch::Tensor blindLogProbs(const FrameOutputs& outputs) {
    return torch::log_softmax(outputs.blind, 2);
}

torch::Tensor caseSensitiveLogProbs(const FrameOutputs& outputs) {
    const torch::Tensor blind = blindLogProbs(outputs);
    const torch::Tensor letters = blind.slice(2, 1 + kDigits, kBlindClasses);
    return torch::cat(
        {blind.slice(2, 0, 1 + kDigits), letters + torch::log_sigmoid(-outputs.caseScore),
         letters + torch::log_sigmoid(outputs.caseScore)},
        2);
}

torch::Tensor trustedLogProbs(const FrameOutputs& outputs, const torch::Tensor& trust) {
    const torch::Tensor blind = blindLogProbs(outputs);
    const torch::Tensor letters = blind.slice(2, 1 + kDigits, kBlindClasses);
    const torch::Tensor upper = torch::log_sigmoid(outputs.caseScore);
    const torch::Tensor lower = torch::log_sigmoid(-outputs.caseScore);
    // trust [B] → [1, B, 1] to weigh every frame and letter of a sample alike.
    const torch::Tensor t = trust.to(torch::kFloat).clamp(0.5, 1.0 - 1e-6).view({1, -1, 1});
    const torch::Tensor logT = torch::log(t);
    const torch::Tensor logOther = torch::log1p(-t);
    const torch::Tensor trustedLower = torch::logaddexp(logT + lower, logOther + upper);
    const torch::Tensor trustedUpper = torch::logaddexp(logT + upper, logOther + lower);
    return torch::cat(
        {blind.slice(2, 0, 1 + kDigits), letters + trustedLower, letters + trustedUpper}, 2);
}

torch::Tensor caseEntropy(const FrameOutputs& outputs, const torch::Tensor& trust) {
    // Where each letter is: its case-blind probability, held fixed so that the term cannot
    // move the letters to frames where the case is easy to decide.
    const torch::Tensor where =
        blindLogProbs(outputs).slice(2, 1 + kDigits, kBlindClasses).exp().detach();
    const torch::Tensor upper = torch::log_sigmoid(outputs.caseScore);
    const torch::Tensor lower = torch::log_sigmoid(-outputs.caseScore);
    const torch::Tensor entropy = -(upper.exp() * upper + lower.exp() * lower);
    const torch::Tensor unknown =
        (2 * (1 - trust.to(torch::kFloat).clamp(0.5, 1.0))).view({1, -1, 1});
    return (where * entropy * unknown).sum(std::vector<std::int64_t>{0, 2});
}

torch::Tensor ctcLosses(const torch::Tensor& logProbs,
                        const std::vector<std::vector<int>>& targets) {
    std::vector<std::int64_t> flat;
    std::vector<std::int64_t> targetLengths;
    for (const std::vector<int>& target : targets) {
        flat.insert(flat.end(), target.begin(), target.end());
        targetLengths.push_back(static_cast<std::int64_t>(target.size()));
    }
    const std::vector<std::int64_t> inputLengths(targets.size(), logProbs.size(0));
    return torch::ctc_loss(logProbs, torch::tensor(flat, torch::kLong),
                           torch::tensor(inputLengths, torch::kLong),
                           torch::tensor(targetLengths, torch::kLong), kBlank, at::Reduction::None,
                           /*zero_infinity=*/true);
}

torch::Tensor pictureBatch(const torch::Tensor& bytes) {
    return bytes.to(torch::kFloat).div(255.0).unsqueeze(1);
}

torch::Tensor warped(const torch::Tensor& pictures, std::span<const Warp> warps) {
    // grid_sample asks, for each output point, where in the input to take it from, with both
    // axes running over [-1, 1]: each warp's inverse, built in pixels and scaled to that square.
    const double w = kInputWidth;
    const double h = kInputHeight;
    torch::Tensor theta = torch::empty({static_cast<std::int64_t>(warps.size()), 2, 3});
    auto t = theta.accessor<float, 3>();
    for (std::size_t i = 0; i < warps.size(); ++i) {
        const Warp& warp = warps[i];
        const auto n = static_cast<std::int64_t>(i);
        const double across = warp.scale * warp.stretch;
        const double c = std::cos(warp.angle);
        const double s = std::sin(warp.angle);
        t[n][0][0] = static_cast<float>(c / across);
        t[n][0][1] = static_cast<float>(-s / across * h / w);
        t[n][0][2] = static_cast<float>(-2 * warp.dx / w);
        t[n][1][0] = static_cast<float>(s / warp.scale * w / h);
        t[n][1][1] = static_cast<float>(c / warp.scale);
        t[n][1][2] = static_cast<float>(-2 * warp.dy / h);
    }
    namespace F = torch::nn::functional;
    const torch::Tensor grid = F::affine_grid(theta, pictures.sizes(), /*align_corners=*/false);
    return F::grid_sample(pictures, grid,
                          F::GridSampleFuncOptions()
                              .mode(torch::kBilinear)
                              .padding_mode(torch::kZeros)
                              .align_corners(false));
}

namespace {

// A step's warps, drawn anew each time so that the network learns the letters rather than where
// and how large the set happens to draw them; small enough that a letter's size beside its
// neighbours, which tells many letters' case, stays what it was.
std::vector<Warp> randomWarps(std::size_t count, std::mt19937_64& random) {
    std::uniform_real_distribution<double> angle(-3 * M_PI / 180, 3 * M_PI / 180);
    std::uniform_real_distribution<double> scale(0.95, 1.05);
    std::uniform_real_distribution<double> stretch(0.9, 1.1);
    std::uniform_real_distribution<double> dx(-4, 4);
    std::uniform_real_distribution<double> dy(-2, 2);
    std::vector<Warp> warps(count);
    for (Warp& warp : warps) {
        warp = {angle(random), scale(random), stretch(random), dx(random), dy(random)};
    }
    return warps;
}

}  // namespace

bool trainNetwork(CaseNet& net, const TrainingSet& set, const TrainingSchedule& schedule,
                  const std::function<bool(double)>& progress) {
    torch::manual_seed(schedule.seed);
    std::mt19937_64 random(schedule.seed);
    net->train();
    torch::optim::Adam optimiser(net->parameters(),
                                 torch::optim::AdamOptions(schedule.learningRate));
    const std::size_t total = set.targets.size();
    std::vector<std::size_t> order(total);
    std::iota(order.begin(), order.end(), 0);
    std::size_t next = total;  // reshuffle at the first step
    for (std::size_t step = 0; step < schedule.steps; ++step) {
        std::vector<std::int64_t> chosen;
        for (std::size_t i = 0; i < schedule.batch && total > 0; ++i) {
            if (next == total) {
                std::shuffle(order.begin(), order.end(), random);
                next = 0;
            }
            chosen.push_back(static_cast<std::int64_t>(order[next++]));
        }
        if (!set.settled.empty()) {
            std::uniform_int_distribution<std::size_t> pick(0, set.settled.size() - 1);
            for (std::size_t i = 0; i < schedule.settledBatch; ++i) {
                chosen.push_back(static_cast<std::int64_t>(set.settled[pick(random)]));
            }
        }
        std::vector<std::vector<int>> targets;
        std::vector<float> trust;
        for (std::int64_t index : chosen) {
            targets.push_back(set.targets[static_cast<std::size_t>(index)]);
            trust.push_back(set.trust[static_cast<std::size_t>(index)]);
        }
        const torch::Tensor pictures =
            warped(pictureBatch(set.pictures.index_select(0, torch::tensor(chosen))),
                   randomWarps(chosen.size(), random));
        for (auto& group : optimiser.param_groups()) {
            static_cast<torch::optim::AdamOptions&>(group.options())
                .lr(schedule.learningRateAt(step));
        }
        optimiser.zero_grad();
        const FrameOutputs outputs = net->forward(pictures);
        const torch::Tensor trusted = torch::tensor(trust);
        const torch::Tensor loss =
            ctcLosses(trustedLogProbs(outputs, trusted), targets).mean() +
            schedule.caseEntropyWeightAt(step) * caseEntropy(outputs, trusted).mean();
        // Asked between the passes too, so a stop waits for half a step at most.
        const double done = (static_cast<double>(step) + 0.5) / static_cast<double>(schedule.steps);
        if (progress && !progress(done)) {
            net->eval();
            return false;
        }
        loss.backward();
        torch::nn::utils::clip_grad_norm_(net->parameters(), 5.0);
        optimiser.step();
        if (progress &&
            !progress(static_cast<double>(step + 1) / static_cast<double>(schedule.steps))) {
            net->eval();
            return false;
        }
    }
    net->eval();
    return true;
}

std::vector<float> logProbTable(CaseNet& net, const torch::Tensor& pictureBytes) {
    torch::NoGradGuard noGrad;
    const FrameOutputs outputs = net->forward(pictureBatch(pictureBytes.unsqueeze(0)));
    // Not the trusted log-probabilities at full trust: their cap would make every letter the
    // network is very sure of look alike, and a calibration that softens them would put all of them
    // below "sure" at once.
    const torch::Tensor table = caseSensitiveLogProbs(outputs).squeeze(1).contiguous();
    return std::vector<float>(table.data_ptr<float>(), table.data_ptr<float>() + table.numel());
}

std::vector<std::vector<float>> logProbTables(CaseNet& net, const torch::Tensor& pictureBytes,
                                              std::span<const Warp> views) {
    torch::NoGradGuard noGrad;
    const auto count = static_cast<std::int64_t>(views.size());
    const torch::Tensor pictures = warped(
        pictureBatch(pictureBytes.unsqueeze(0).expand({count, kInputHeight, kInputWidth})), views);
    // [views, frames, classes]
    const torch::Tensor tables =
        caseSensitiveLogProbs(net->forward(pictures)).transpose(0, 1).contiguous();
    std::vector<std::vector<float>> out;
    for (std::int64_t v = 0; v < count; ++v) {
        const torch::Tensor table = tables[v];
        out.emplace_back(table.data_ptr<float>(), table.data_ptr<float>() + table.numel());
    }
    return out;
}

}  // namespace sorvane::assist
