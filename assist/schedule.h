// The training schedule, in one place: how long a run trains (the budget), and how each of its
// steps learns (the batch, the learning rate along the run, the weight of the case entropy).
// Torch-free, so that the choices can be read and tested as plain numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane::assist {

// The channels of the network's first convolution block, the later blocks' in proportion: how
// broad a network is. A multiple of three.
inline constexpr std::int64_t kNetworkChannels = 24;

// How long training runs: the steps of a run from scratch and of a refresh that fine-tunes the
// model in use, and the seed that makes a run repeatable at a fixed thread count.
struct TrainingBudget {
    double epochsFromScratch = 5;  // passes over the whole set
    // Names that teach case give every sample a case to learn from, and longer training keeps
    // paying there (most of the wrong names it mends, it mends only after the fifth epoch); from
    // corrections among lower-cased names it does not.
    double epochsWhenNamesTeach = 8;
    double epochsRefresh = 1.5;
    // A small set still trains from scratch long enough for the settled samples to shape the
    // case before the network is asked to be decided about the rest (a few hundred steps on a
    // set of 600 leave every letter's case a guess); a refresh starts from a model that knows.
    std::size_t minimumSteps = 800;
    std::size_t minimumRefreshSteps = 150;
    std::uint64_t seed = 20240611;
    // How broad a network trained from random weights is; one from a base or a model keeps its
    // own. The tests train narrow ones, which learn their small fixture as well, sooner.
    std::int64_t networkChannels = kNetworkChannels;
};

// How one network trains.
struct TrainingSchedule {
    std::size_t steps = 1000;      // optimiser steps
    std::size_t batch = 16;        // samples a step from the whole set
    std::size_t settledBatch = 8;  // settled samples added to each step, when there are any
    double learningRate = 2e-3;    // peak; it falls along a cosine to 5% at the end
    double caseEntropyWeight = 1;  // of the case entropy beside the CTC loss, once grown
    std::uint64_t seed = 1;

    // The learning rate of a step: a warm-up, then the cosine.
    double learningRateAt(std::size_t step) const;
    // The weight of the case entropy at a step: it grows from nothing over the first tenth of
    // the run.
    double caseEntropyWeightAt(std::size_t step) const;
};

// The schedule of a run over `samples` samples: a refresh fine-tunes the model in use, else the
// network starts from scratch; `casesTaught` when names or proposals give every sample a case.
TrainingSchedule scheduleFor(const TrainingBudget& budget, std::size_t samples, bool refresh,
                             bool casesTaught);

}  // namespace sorvane::assist
