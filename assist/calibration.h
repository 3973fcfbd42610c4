// Calibration, the stage after training: how far a new network's posteriors are believed, which
// letters are sure, and whether it advises at all, from the held-out letters it read. Torch-free,
// beside the scoring it calibrates.
#pragma once

#include <cstddef>
#include <span>

#include "assist/scoring.h"

namespace sorvane::assist {

// Names checked against the pictures must be right at least this often to teach case.
inline constexpr double kMinimumNameReliability = 0.75;
// A model must read at least this share of the held-out settled letters right to propose: below
// it, it learnt no case yet (a small set with few corrections), and its proposals would be noise
// that a quick → would save.
inline constexpr double kMinimumHeldOutRight = 0.7;

// Held-out corrected letters needed before any letter is called sure: with fewer, a run of right
// answers proves little (a network pretrained elsewhere is right and very confident on a few
// dozen letters of a style it still misreads now and then), and "sure" would be a guess.
inline constexpr std::size_t kMinimumVouchingLetters = 200;

// Whether a model advises, before its calibration is checked: enough corrections, or names that
// teach case.
bool mayAdvise(std::size_t settled, double nameReliability);
// What calibration made of a model: its calibration, the names' reliability its posteriors take,
// and whether it advises.
struct Calibrated {
    Calibration calibration;
    double reliability = 0.5;
    bool ready = false;
};
// Calibrates a model on its held-out letters (see fitCalibration and fitNameCalibration): on the
// names' letters where `namesCalibrate`, else on the settled ones, of which it must read enough
// right to advise, and of which there must be kMinimumVouchingLetters for any letter to be sure.
// `ready` is mayAdvise() before the check.
Calibrated calibrate(std::span<const HeldOutLetter> letters, bool namesCalibrate,
                     const CaseEvidence& evidence, std::size_t settled, double nameReliability,
                     std::size_t right, bool ready);

}  // namespace sorvane::assist
