// The engine behind the Advisor interface, made by the library's one exported factory. Its
// tests make it directly; the tool goes through loadAdvisor().
#pragma once

#include <memory>

#include "assist/advisor.h"

namespace sorvane::assist {

// How long training runs: the steps of a run from scratch and of a refresh that fine-tunes the
// model in use, and the seed that makes a run repeatable at a fixed thread count.
struct TrainingBudget {
    double epochsFromScratch = 5;  // passes over the whole set
    // Names that teach case give every sample a case to learn from, and longer training keeps
    // paying there (on names 95% right: 74% of the wrong names changed after 5 epochs, 90%
    // after 8); from 300 corrections among lower-cased names it does not.
    double epochsWhenNamesTeach = 8;
    double epochsRefresh = 1.5;
    // A small set still trains from scratch long enough for the settled samples to shape the
    // case before the network is asked to be decided about the rest (a few hundred steps on a
    // set of 600 leave every letter's case a guess); a refresh starts from a model that knows.
    std::size_t minimumSteps = 800;
    std::size_t minimumRefreshSteps = 150;
    std::uint64_t seed = 20240611;
};

std::unique_ptr<Advisor> makeEngine(const TrainingBudget& budget = {});

}  // namespace sorvane::assist
