#include "assist/schedule.h"

#include <algorithm>
#include <cmath>

namespace sorvane::assist {

double TrainingSchedule::learningRateAt(std::size_t step) const {
    const double warmup = std::min<double>(100, static_cast<double>(steps) / 10);
    const double s = static_cast<double>(step);
    if (s < warmup) {
        return learningRate * (s + 1) / warmup;
    }
    const double phase = (s - warmup) / std::max(1.0, static_cast<double>(steps) - warmup);
    return learningRate * (0.05 + 0.95 * 0.5 * (1 + std::cos(M_PI * phase)));
}

// An untrained network would otherwise settle every letter on one case before the settled
// samples could say which.
double TrainingSchedule::caseEntropyWeightAt(std::size_t step) const {
    const double rampSteps = static_cast<double>(steps) / 10;
    return caseEntropyWeight * std::min(1.0, static_cast<double>(step) / rampSteps);
}

TrainingSchedule scheduleFor(const TrainingBudget& budget, std::size_t samples, bool refresh,
                             bool casesTaught) {
    TrainingSchedule schedule;
    const auto steps = [&](double epochs, std::size_t minimum) {
        return std::max(minimum, static_cast<std::size_t>(epochs * static_cast<double>(samples) /
                                                          static_cast<double>(schedule.batch)));
    };
    const double epochsFromScratch =
        casesTaught ? budget.epochsWhenNamesTeach : budget.epochsFromScratch;
    schedule.steps = refresh ? steps(budget.epochsRefresh, budget.minimumRefreshSteps)
                             : steps(epochsFromScratch, budget.minimumSteps);
    // Names or proposals that teach case already decide the letters nobody settled; asking the
    // network to be decided as well would only make it surer of the names' own slips.
    if (casesTaught) {
        schedule.caseEntropyWeight = 0;
    }
    if (refresh) {
        schedule.learningRate /= 2;
    }
    return schedule;
}

}  // namespace sorvane::assist
