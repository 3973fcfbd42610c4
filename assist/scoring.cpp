#include "assist/scoring.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace sorvane::assist {
namespace {

// Names that mix cases are taken to be right 9 times out of 10 until corrections tell
// otherwise; the prior weighs as much as 20 corrected letters.
constexpr double kPriorKept = 18;
constexpr double kPriorFlipped = 2;
// No estimate trusts the names more than this: a slip must stay possible to see.
constexpr double kMostReliable = 0.995;

// The temperatures a fit chooses from: log-spaced from e^-1.5 (a network too timid) to e^4.5
// ≈ 90 (one whose ±40 is right two times in three, as a first network that learnt little case
// can be). Stepped by an integer so that the ends are reached exactly.
constexpr int kTemperatureSteps = 120;
// Fitted beside the names' reliability, the temperature stops at e²: beyond it the network says
// almost nothing, and the names' prior alone would then set their reliability.
constexpr int kNameTemperatureSteps = 70;

double gridTemperature(int step) {
    return std::exp(-1.5 + 0.05 * step);
}

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

double logAdd(double a, double b) {
    if (a == kMinusInfinity) {
        return b;
    }
    if (b == kMinusInfinity) {
        return a;
    }
    const double high = std::max(a, b);
    return high + std::log1p(std::exp(std::min(a, b) - high));
}

bool isLetterClass(int cls) {
    return cls > kDigits;
}

// The class of the other case of a letter class.
int otherCase(int cls) {
    return cls < kBlindClasses ? cls + kLetters : cls - kLetters;
}

bool isUpperClass(int cls) {
    return cls >= kBlindClasses;
}

// log of the name's likelihood given a casing: each letter's case agrees with the name with
// probability `reliability`.
double nameLogLikelihood(std::span<const int> casing, std::span<const int> name,
                         double reliability) {
    double sum = 0;
    for (std::size_t i = 0; i < casing.size(); ++i) {
        if (isLetterClass(casing[i])) {
            sum += std::log(casing[i] == name[i] ? reliability : 1 - reliability);
        }
    }
    return sum;
}

std::string textOf(std::span<const int> classes) {
    std::string text;
    for (int cls : classes) {
        text += characterOf(cls);
    }
    return text;
}

// Every casing of the letters at `positions` scored jointly; the other letters keep `casing`.
// Adds each casing's posterior weight to `upperLog` or `lowerLog` of each of those letters and
// returns the log of the total weight; `best` receives the most likely casing.
double scoreJointly(const LogProbTable& table, std::vector<int> casing,
                    std::span<const std::size_t> positions, std::span<const int> name,
                    double reliability, std::vector<double>& upperLog,
                    std::vector<double>& lowerLog, std::vector<int>& best, double& bestLog) {
    double total = kMinusInfinity;
    bestLog = kMinusInfinity;
    const std::size_t variants = std::size_t{1} << positions.size();
    for (std::size_t v = 0; v < variants; ++v) {
        for (std::size_t j = 0; j < positions.size(); ++j) {
            const int lower = blindClassOf(casing[positions[j]]);
            casing[positions[j]] = ((v >> j) & 1U) != 0 ? otherCase(lower) : lower;
        }
        const double score =
            ctcLogLikelihood(table, casing) + nameLogLikelihood(casing, name, reliability);
        total = logAdd(total, score);
        for (std::size_t j = 0; j < positions.size(); ++j) {
            double& mass = ((v >> j) & 1U) != 0 ? upperLog[positions[j]] : lowerLog[positions[j]];
            mass = logAdd(mass, score);
        }
        if (score > bestLog) {
            bestLog = score;
            best = casing;
        }
    }
    return total;
}

}  // namespace

std::optional<int> classOf(char c) {
    if (c >= '0' && c <= '9') {
        return 1 + (c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return 1 + kDigits + (c - 'a');
    }
    if (c >= 'A' && c <= 'Z') {
        return kBlindClasses + (c - 'A');
    }
    return std::nullopt;
}

char characterOf(int cls) {
    if (cls <= kBlank || cls >= kClasses) {
        return '\0';
    }
    if (cls <= kDigits) {
        return static_cast<char>('0' + (cls - 1));
    }
    if (cls < kBlindClasses) {
        return static_cast<char>('a' + (cls - 1 - kDigits));
    }
    return static_cast<char>('A' + (cls - kBlindClasses));
}

int blindClassOf(int cls) {
    return isUpperClass(cls) ? cls - kLetters : cls;
}

std::optional<std::vector<int>> classesOf(const std::string& label) {
    std::vector<int> classes;
    classes.reserve(label.size());
    for (char c : label) {
        const std::optional<int> cls = classOf(c);
        if (!cls) {
            return std::nullopt;
        }
        classes.push_back(*cls);
    }
    return classes;
}

double ctcLogLikelihood(const LogProbTable& table, std::span<const int> target) {
    // The usual forward pass over the target with blanks between and around its symbols.
    const std::size_t states = 2 * target.size() + 1;
    const auto symbol = [&](std::size_t s) { return s % 2 == 0 ? kBlank : target[s / 2]; };
    std::vector<double> alpha(states, kMinusInfinity);
    std::vector<double> next(states);
    if (table.frames == 0) {
        return target.empty() ? 0.0 : kMinusInfinity;
    }
    alpha[0] = table.at(0, kBlank);
    if (states > 1) {
        alpha[1] = table.at(0, symbol(1));
    }
    for (int t = 1; t < table.frames; ++t) {
        for (std::size_t s = 0; s < states; ++s) {
            double sum = alpha[s];
            if (s >= 1) {
                sum = logAdd(sum, alpha[s - 1]);
            }
            if (s >= 2 && symbol(s) != kBlank && symbol(s) != symbol(s - 2)) {
                sum = logAdd(sum, alpha[s - 2]);
            }
            next[s] = sum == kMinusInfinity ? sum : sum + table.at(t, symbol(s));
        }
        alpha.swap(next);
    }
    return states == 1 ? alpha[0] : logAdd(alpha[states - 1], alpha[states - 2]);
}

CasePosterior casePosterior(const LogProbTable& table, const std::string& nameLabel,
                            double nameReliability) {
    CasePosterior posterior;
    const std::optional<std::vector<int>> name = classesOf(nameLabel);
    if (!name) {
        return posterior;
    }
    const double reliability = std::clamp(nameReliability, 1e-6, 1 - 1e-6);
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name->size(); ++i) {
        if (isLetterClass((*name)[i])) {
            letters.push_back(i);
        }
    }
    std::vector<double> upperLog(name->size(), kMinusInfinity);
    std::vector<double> lowerLog(name->size(), kMinusInfinity);
    std::vector<int> best = *name;
    double bestLog = 0;
    double total = 0;
    if (letters.size() <= kMaxJointLetters) {
        total = scoreJointly(table, *name, letters, *name, reliability, upperLog, lowerLog, best,
                             bestLog);
    } else {
        // Too many variants: each letter in turn against the best casing of the others so far.
        for (std::size_t position : letters) {
            std::vector<int> pairBest;
            const std::size_t one[] = {position};
            scoreJointly(table, best, one, *name, reliability, upperLog, lowerLog, pairBest,
                         bestLog);
            best = pairBest;
        }
    }
    posterior.upper.assign(name->size(), 0.0);
    posterior.logOdds.assign(name->size(), 0.0);
    for (std::size_t position : letters) {
        // Equal masses, even none at all (no alignment fits), say nothing either way.
        const double logOdds =
            upperLog[position] == lowerLog[position] ? 0 : upperLog[position] - lowerLog[position];
        posterior.logOdds[position] = logOdds;
        posterior.upper[position] = 1 / (1 + std::exp(-logOdds));
    }
    posterior.best = textOf(best);
    if (letters.size() <= kMaxJointLetters) {
        posterior.bestProbability = total == kMinusInfinity ? 0 : std::exp(bestLog - total);
    } else {
        posterior.bestProbability = 1;
        for (std::size_t position : letters) {
            const double p = posterior.upper[position];
            posterior.bestProbability *= isUpperClass(best[position]) ? p : 1 - p;
        }
    }
    return posterior;
}

CasePosterior meanPosterior(std::span<const CasePosterior> views) {
    if (views.empty()) {
        return {};
    }
    CasePosterior mean = views.front();
    for (const CasePosterior& view : views.subspan(1)) {
        // Views of one label have its length; anything else adds no more than it holds.
        for (std::size_t c = 0; c < std::min(mean.logOdds.size(), view.logOdds.size()); ++c) {
            mean.logOdds[c] += view.logOdds[c];
        }
    }
    mean.bestProbability = 1;
    for (std::size_t c = 0; c < mean.logOdds.size() && c < mean.best.size(); ++c) {
        if (std::isalpha(static_cast<unsigned char>(mean.best[c])) == 0) {
            continue;  // a digit: no case to average
        }
        mean.logOdds[c] /= static_cast<double>(views.size());
        const double p = 1 / (1 + std::exp(-mean.logOdds[c]));
        mean.upper[c] = p;
        // Upper at even odds, as the proposals have it.
        const bool upper = mean.logOdds[c] >= 0;
        mean.best[c] =
            static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(mean.best[c]))
                                    : std::tolower(static_cast<unsigned char>(mean.best[c])));
        mean.bestProbability *= upper ? p : 1 - p;
    }
    return mean;
}

Reading bestReading(const LogProbTable& table) {
    Reading reading;
    int previous = kBlank;
    for (int t = 0; t < table.frames; ++t) {
        int chosen = 0;
        for (int c = 1; c < table.classes; ++c) {
            if (table.at(t, c) > table.at(t, chosen)) {
                chosen = c;
            }
        }
        reading.logLikelihood += table.at(t, chosen);
        if (chosen != kBlank && chosen != previous) {
            reading.text += characterOf(chosen);
        }
        previous = chosen;
    }
    return reading;
}

void countCaseEvidence(const std::string& nameLabel, const std::optional<std::string>& settled,
                       CaseEvidence& evidence) {
    for (std::size_t i = 0; i < nameLabel.size(); ++i) {
        const char c = nameLabel[i];
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        evidence.nameUpper += upper ? 1 : 0;
        evidence.nameLower += lower ? 1 : 0;
        if (!settled || settled->size() != nameLabel.size() || !(upper || lower)) {
            continue;
        }
        const char s = (*settled)[i];
        if (s == c) {
            ++evidence.kept;
        } else if ((s ^ 0x20) == c) {
            ++evidence.flipped;
        }
    }
}

double nameReliability(const CaseEvidence& evidence) {
    const double letters = static_cast<double>(evidence.nameUpper + evidence.nameLower);
    const double minority =
        letters == 0 ? 0 : static_cast<double>(std::min(evidence.nameUpper, evidence.nameLower));
    // Names of one case, bar a stray letter, were written without regard to case.
    if (minority < 0.02 * letters) {
        return 0.5;
    }
    const double kept = static_cast<double>(evidence.kept) + kPriorKept;
    const double flipped = static_cast<double>(evidence.flipped) + kPriorFlipped;
    return std::clamp(kept / (kept + flipped), 0.5, kMostReliable);
}

double Calibration::calibrated(double logOdds) const {
    return 1 / (1 + std::exp(-logOdds / temperature));
}

bool Calibration::sure(double logOdds) const {
    return std::abs(logOdds) / temperature >= sureLogOdds;
}

Calibration fitCalibration(std::span<const HeldOutLetter> letters, double targetAccuracy) {
    Calibration calibration;
    if (letters.empty()) {
        return calibration;
    }
    // Temperature: the one of a log-spaced grid that gives the held-out letters the highest
    // likelihood.
    double bestLoss = std::numeric_limits<double>::infinity();
    for (int step = 0; step <= kTemperatureSteps; ++step) {
        const double temperature = gridTemperature(step);
        double loss = 0;
        for (const HeldOutLetter& letter : letters) {
            // −log σ(±x), written to stay finite for any log-odds.
            const double x = (letter.upper ? letter.logOdds : -letter.logOdds) / temperature;
            loss += x > 0 ? std::log1p(std::exp(-x)) : -x + std::log1p(std::exp(x));
        }
        if (loss < bestLoss) {
            bestLoss = loss;
            calibration.temperature = temperature;
        }
    }
    // Threshold: walk the letters from the most confident down while the sure ones stay right
    // often enough; the lowest confidence reached is the threshold.
    struct Scored {
        double confidence;  // calibrated log-odds, either way
        bool right;
    };
    std::vector<Scored> scored;
    for (const HeldOutLetter& letter : letters) {
        scored.push_back({std::abs(letter.logOdds) / calibration.temperature,
                          (letter.logOdds >= 0) == letter.upper});
    }
    std::sort(scored.begin(), scored.end(),
              [](const Scored& a, const Scored& b) { return a.confidence > b.confidence; });
    // Nothing is sure unless some prefix qualifies.
    double threshold = std::numeric_limits<double>::infinity();
    std::size_t errors = 0;
    for (std::size_t i = 0; i < scored.size(); ++i) {
        errors += scored[i].right ? 0 : 1;
        const bool lastOfTie =
            i + 1 == scored.size() || scored[i + 1].confidence < scored[i].confidence;
        if (lastOfTie &&
            static_cast<double>(errors) <= (1 - targetAccuracy) * static_cast<double>(i + 1)) {
            threshold = scored[i].confidence;
        }
    }
    calibration.sureLogOdds = std::max(threshold, std::log(targetAccuracy / (1 - targetAccuracy)));
    calibration.fitted = true;
    return calibration;
}

double NameCalibration::rawReliability() const {
    const double raw = calibration.temperature * std::log(nameReliability / (1 - nameReliability));
    return 1 / (1 + std::exp(-raw));
}

NameCalibration fitNameCalibration(std::span<const HeldOutLetter> letters,
                                   const CaseEvidence& evidence, double targetAccuracy) {
    NameCalibration fit;
    if (letters.empty()) {
        return fit;
    }
    // The likelihood of the names: a letter's name says upper with probability
    // r·P(upper) + (1 − r)·P(lower); the corrections and the prior weigh in on r as in
    // nameReliability(), so that a few held-out letters that all agree cannot make the names
    // infallible. For each temperature of a grid, the best reliability by a ternary search (the
    // log-likelihood is concave in r).
    const double kept = static_cast<double>(evidence.kept) + kPriorKept;
    const double flipped = static_cast<double>(evidence.flipped) + kPriorFlipped;
    double bestLoss = std::numeric_limits<double>::infinity();
    std::vector<double> agrees(letters.size());  // P(the name's case) at one temperature
    const auto loss = [&](double r) {
        double sum = -kept * std::log(r) - flipped * std::log(1 - r);
        for (const double a : agrees) {
            sum -= std::log(r * a + (1 - r) * (1 - a));
        }
        return sum;
    };
    for (int step = 0; step <= kNameTemperatureSteps; ++step) {
        const double temperature = gridTemperature(step);
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const double x = (letters[i].upper ? letters[i].logOdds : -letters[i].logOdds);
            agrees[i] = 1 / (1 + std::exp(-x / temperature));
        }
        double low = 0.5;
        double high = kMostReliable;
        while (high - low > 1e-4) {
            const double a = low + (high - low) / 3;
            const double b = high - (high - low) / 3;
            if (loss(a) < loss(b)) {
                high = b;
            } else {
                low = a;
            }
        }
        const double r = (low + high) / 2;
        if (const double l = loss(r); l < bestLoss) {
            bestLoss = l;
            fit.calibration.temperature = temperature;
            fit.nameReliability = r;
        }
    }
    fit.calibration.sureLogOdds = std::log(targetAccuracy / (1 - targetAccuracy));
    fit.calibration.fitted = true;
    return fit;
}

}  // namespace sorvane::assist
