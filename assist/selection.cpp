#include "assist/selection.h"

#include <algorithm>

#include "assist/advisor.h"

namespace sorvane::assist {

bool namesTeach(double nameReliability) {
    return nameReliability > kNamesTeachAbove;
}

bool casesTaught(LearningMode mode, double nameReliability) {
    return mode == LearningMode::relearn || namesTeach(nameReliability);
}

bool namesCalibrate(LearningMode mode, double nameReliability, std::size_t settled) {
    return mode != LearningMode::relearn && namesTeach(nameReliability) &&
           settled < kNamesCalibrateBelow;
}

std::size_t heldOutOf(std::size_t count) {
    return std::min<std::size_t>(count / 5, kMaxHeldOut);
}

std::size_t settledHeldOut(bool namesCalibrate, std::size_t settled) {
    return !namesCalibrate && settled >= kHeldOutFrom ? heldOutOf(settled) : 0;
}

std::uint64_t firstSeed(LearningMode mode, std::uint64_t seed, std::size_t settled) {
    return mode == LearningMode::freshStart ? seed + settled : seed;
}

std::uint64_t secondSeed(std::uint64_t seed) {
    return seed + 1;
}

bool mayTrainTwice(LearningMode mode, bool fineTuning, double nameReliability,
                   std::size_t settled) {
    return mode == LearningMode::train && !fineTuning && !casesTaught(mode, nameReliability) &&
           settled >= kMinimumSettled;
}

bool secondStartWins(std::size_t firstRight, std::size_t secondRight) {
    return secondRight >= firstRight;
}

Kept keptModel(LearningMode mode, bool trainedReady, std::size_t right, std::size_t rightBefore) {
    // A relearnt network that reads the held-out corrections worse than its teacher is dropped;
    // the teacher stays, and waits for twice the corrections before it tries again.
    if (mode == LearningMode::relearn && right < rightBefore) {
        return Kept::teacher;
    }
    // A fresh start that reads them no better than the model in use is dropped unsaved: the
    // relearning that follows starts from the model in use.
    if (mode == LearningMode::freshStart && (!trainedReady || right <= rightBefore)) {
        return Kept::rival;
    }
    return Kept::trained;
}

std::size_t relearntWith(LearningMode mode, std::size_t settled, std::size_t before) {
    return mode == LearningMode::relearn ? settled : before;
}

bool relearnWorthwhile(LearningMode mode, bool ready, double nameReliability, std::size_t settled,
                       std::size_t relearntWith) {
    return mode != LearningMode::relearn && ready && !namesTeach(nameReliability) &&
           settled >= kMinimumSettled && settled >= 2 * relearntWith;
}

}  // namespace sorvane::assist
