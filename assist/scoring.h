// The engine's Torch-free arithmetic: the alphabet, CTC likelihoods of case variants of a known
// label, the names' case reliability and the calibration of "sure". The network hands these
// functions a table of per-frame log-probabilities.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvane::assist {

// Classes of the network's output: 0 is the CTC blank, then the digits, the lower-case letters,
// the upper-case letters. Case-blind classes are the first kBlindClasses (a letter's lower-case
// class stands for both cases).
inline constexpr int kBlank = 0;
inline constexpr int kDigits = 10;
inline constexpr int kLetters = 26;
inline constexpr int kBlindClasses = 1 + kDigits + kLetters;
inline constexpr int kClasses = kBlindClasses + kLetters;
// The frames the network gives for one picture.
inline constexpr int kFrames = 32;
// Labels with more letters than this are scored letter by letter instead of over all
// 2^letters case variants.
inline constexpr std::size_t kMaxJointLetters = 10;

// The class of an ASCII letter or digit, nothing for any other byte.
std::optional<int> classOf(char c);
// The character of a class; '\0' for the blank.
char characterOf(int cls);
// The case-blind class of a class (upper-case letters fold onto lower case).
int blindClassOf(int cls);
// The classes of a label, nothing when some character is no ASCII letter or digit.
std::optional<std::vector<int>> classesOf(const std::string& label);

// A frames x classes table of log-probabilities, row-major.
struct LogProbTable {
    int frames = 0;
    int classes = 0;
    std::span<const float> values;
    float at(int frame, int cls) const {
        return values[static_cast<std::size_t>(frame) * static_cast<std::size_t>(classes) +
                      static_cast<std::size_t>(cls)];
    }
};

// log P(target | table) under CTC: the sum over every alignment that collapses to the target.
// -infinity when no alignment fits in the frames.
double ctcLogLikelihood(const LogProbTable& table, std::span<const int> target);

// The case posterior of a label's letters given the picture's table and the names' reliability
// (the chance that a letter of the name has the right case; ½ when the names say nothing).
struct CasePosterior {
    std::vector<double> upper;  // per character; 0 for a digit
    // log P(upper) − log P(lower) per character, 0 for a digit: exact where `upper` rounds to 0
    // or 1, so that the most confident letters can still be told apart.
    std::vector<double> logOdds;
    std::string best;            // the most likely casing
    double bestProbability = 0;  // its posterior probability
};
CasePosterior casePosterior(const LogProbTable& table, const std::string& nameLabel,
                            double nameReliability);

// The posterior of one label read from several views of its picture: each letter's log-odds
// averaged, the casing and its probability taken from them, each letter as if alone. Empty for
// no views.
CasePosterior meanPosterior(std::span<const CasePosterior> views);

// The best unconstrained reading of a table (best path, collapsed) and the mean log-probability
// of its frames' choices.
struct Reading {
    std::string text;
    double logLikelihood = 0;
};
Reading bestReading(const LogProbTable& table);

// How far the name's case can be trusted, from the user's corrections so far: letters kept
// against letters flipped, starting from a prior that trusts names whose letters mix cases. A
// set whose names are (nearly) all one case gives ½: its names teach no case.
struct CaseEvidence {
    std::size_t nameUpper = 0;  // letters upper case in the names of all samples
    std::size_t nameLower = 0;
    std::size_t kept = 0;     // settled letters whose case the name had right
    std::size_t flipped = 0;  // settled letters the user flipped
};
double nameReliability(const CaseEvidence& evidence);
void countCaseEvidence(const std::string& nameLabel, const std::optional<std::string>& settled,
                       CaseEvidence& evidence);

// Turns raw posteriors into calibrated ones and decides which letters are sure, fitted on
// letters whose case the user settled and that training never saw.
struct Calibration {
    double temperature = 1.0;  // divides the log-odds
    // Calibrated log-odds, either way, at and above which a letter is sure. With no held-out
    // letters (a set whose names are trusted, before any correction) only a near-certain
    // posterior is: 0.999.
    double sureLogOdds = 6.906754778648554;
    bool fitted = false;  // fitted on held-out letters

    // No held-out evidence vouches for any letter, so none is sure: what a network brings from
    // other pictures (a base network) has not been checked on this set's.
    static Calibration unvouched() {
        Calibration calibration;
        calibration.sureLogOdds = kNeverSureLogOdds;
        return calibration;
    }
    // Beyond any log-odds a posterior reaches, and finite, so the model file stays checkable.
    static constexpr double kNeverSureLogOdds = 1e9;

    // The calibrated probability of upper case, from the raw log-odds.
    double calibrated(double logOdds) const;
    bool sure(double logOdds) const;
};
struct HeldOutLetter {
    double logOdds;  // raw, as CasePosterior gives them
    bool upper;      // the settled case (the name's, where the names calibrate)
};
// Fits the temperature by likelihood, then the lowest threshold at which the sure held-out
// letters are right at least `targetAccuracy` of the time; never below `targetAccuracy` itself,
// so that a small held-out set with no errors still needs a confident calibrated posterior.
Calibration fitCalibration(std::span<const HeldOutLetter> letters, double targetAccuracy = 0.995);

// Before enough corrections, a set whose names mix cases is best checked against its own names.
// Fitted on letters whose pictures trained case-blind, their log-odds taken with the names saying
// nothing (½) and `upper` the name's case: the temperature of the network's own log-odds and the
// names' reliability that together make the names most likely. A letter is sure where this
// posterior reaches `targetAccuracy` (the names, wrong now and then, cannot vouch for more). The
// corrections so far (`evidence`) count towards the reliability too.
struct NameCalibration {
    Calibration calibration;
    double nameReliability = 0.5;  // the chance that a name's letter has the right case
    // The reliability to hand casePosterior so that, divided by the temperature, the name still
    // weighs logit(nameReliability): the temperature applies to the whole log-odds.
    double rawReliability() const;
};
NameCalibration fitNameCalibration(std::span<const HeldOutLetter> letters,
                                   const CaseEvidence& evidence, double targetAccuracy = 0.995);

}  // namespace sorvane::assist
