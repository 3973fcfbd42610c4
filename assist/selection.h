// Which network the engine keeps, and how it learns, decided from plain numbers: the corrections,
// the names' reliability and how many held-out letters each network reads right. Torch-free, so
// that every rule is tested without training a network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "assist/scoring.h"

namespace sorvane::assist {

// What a run learns, and what it stands against.
enum class LearningMode {
    // Fine-tunes the model in use for the set, or trains from scratch where there is none.
    train,
    // A network from scratch beside the model in use (its rival), kept only where it reads the
    // held-out corrections better.
    freshStart,
    // A fresh network learns the proposals of the model in use (its teacher) where nobody
    // settled the case, and replaces it unless it reads the held-out corrections worse.
    relearn,
};

// Names that mix cases are trusted above this reliability.
inline constexpr double kNamesTeachAbove = 0.5;
// Below this many corrections, a set whose names are trusted is calibrated on its names.
inline constexpr std::size_t kNamesCalibrateBelow = 500;
// Settled samples needed before a fifth of them is held out to calibrate.
inline constexpr std::size_t kHeldOutFrom = 20;
// At most this many samples are held out.
inline constexpr std::size_t kMaxHeldOut = 400;
// The names teach case: they mix cases, and the corrections so far keep most of them.
bool namesTeach(double nameReliability);
// Every sample has a case to learn from: the names teach it, or a teacher's proposals do.
bool casesTaught(LearningMode mode, double nameReliability);
// The names calibrate "sure", checked on a fifth of the pictures that learn case-blind, while the
// corrections are too few to: a fifth of these would be a few letters against thousands.
bool namesCalibrate(LearningMode mode, double nameReliability, std::size_t settled);
// How many of `count` samples are held out.
std::size_t heldOutOf(std::size_t count);
// How many settled samples are held out to calibrate.
std::size_t settledHeldOut(bool namesCalibrate, std::size_t settled);

// The seed of a run's first network. A fresh start beside a model in use draws its own start,
// which differs from the one the model in use came from even when both learnt from the same
// corrections.
std::uint64_t firstSeed(LearningMode mode, std::uint64_t seed, std::size_t settled);
// The seed of a second start.
std::uint64_t secondSeed(std::uint64_t seed);

// A first network sometimes learns no case at all from an unlucky start. It trains once more from
// another start where the corrections alone teach case (names or proposals that teach it give
// every sample a case to learn from) and no model in use stands beside it: not while
// fine-tuning, nor beside a rival.
bool mayTrainTwice(LearningMode mode, bool fineTuning, double nameReliability, std::size_t settled);
// The second start stays where it reads at least as many held-out letters right.
bool secondStartWins(std::size_t firstRight, std::size_t secondRight);

// Which model a run leaves in use.
enum class Kept {
    trained,  // the network this run trained (saved)
    teacher,  // a relearnt network that reads worse: the teacher stays, saved with its new count
    rival,    // a fresh start that reads no better: the model in use stays, unsaved
};
// `right` and `rightBefore`: the held-out letters read right by the new network and by the
// teacher or the rival.
Kept keptModel(LearningMode mode, bool trainedReady, std::size_t right, std::size_t rightBefore);

// The corrections a new network counts as relearnt with: all of them after a relearning, else
// those of the model it fine-tuned or stood beside.
std::size_t relearntWith(LearningMode mode, std::size_t settled, std::size_t before);

// Relearning would likely pay now: the names teach no case, the model advises, and the
// corrections have doubled since it last relearnt.
bool relearnWorthwhile(LearningMode mode, bool ready, double nameReliability, std::size_t settled,
                       std::size_t relearntWith);

}  // namespace sorvane::assist
