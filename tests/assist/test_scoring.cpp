// The engine's Torch-free arithmetic against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "assist/scoring.h"

namespace sorvane::assist {
namespace {

// A table of probabilities (not logs) given only for a few classes; the rest get nothing.
struct SparseFrame {
    std::vector<std::pair<char, float>> probabilities;  // '\0' is the blank
};

std::vector<float> tableOf(const std::vector<SparseFrame>& frames) {
    std::vector<float> values(frames.size() * kClasses, -std::numeric_limits<float>::infinity());
    for (std::size_t t = 0; t < frames.size(); ++t) {
        for (const auto& [c, p] : frames[t].probabilities) {
            const int cls = c == '\0' ? kBlank : *classOf(c);
            values[t * kClasses + static_cast<std::size_t>(cls)] = std::log(p);
        }
    }
    return values;
}

// Frame 0: a .6, A .2, blank .2; frame 1: blank .7, a .1, A .2.
const std::vector<SparseFrame> kTwoFrames = {{{{'a', 0.6F}, {'A', 0.2F}, {'\0', 0.2F}}},
                                             {{{'\0', 0.7F}, {'a', 0.1F}, {'A', 0.2F}}}};

TEST(CtcTest, SumsEveryAlignmentOfTheTarget) {
    const std::vector<float> values = tableOf(kTwoFrames);
    const LogProbTable table{2, kClasses, values};
    struct Case {
        const char* target;
        double probability;  // by hand: the alignments that collapse to the target
    };
    const Case cases[] = {
        {"a", 0.6 * 0.1 + 0.6 * 0.7 + 0.2 * 0.1},  // aa, a-, -a
        {"A", 0.2 * 0.2 + 0.2 * 0.7 + 0.2 * 0.2},  // AA, A-, -A
        {"aA", 0.6 * 0.2},                         // aA only
        {"Aa", 0.2 * 0.1},
        {"aa", 0.0},  // a repeat needs a blank between: three frames
        {"", 0.2 * 0.7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const double logP = ctcLogLikelihood(table, *classesOf(c.target));
        if (c.probability == 0) {
            EXPECT_EQ(logP, -std::numeric_limits<double>::infinity());
        } else {
            EXPECT_NEAR(logP, std::log(c.probability), 1e-6);
        }
    }
}

TEST(CasePosteriorTest, WeighsEachCasingByItsLikelihoodAndTheName) {
    const std::vector<float> values = tableOf(kTwoFrames);
    const LogProbTable table{2, kClasses, values};
    const double lower = 0.50;  // P("a"), from the table above
    const double upper = 0.22;  // P("A")
    struct Case {
        double reliability;
        const char* name;
        double upperPosterior;
    };
    const Case cases[] = {
        {0.5, "a", upper / (upper + lower)},  // the name says nothing
        {0.5, "A", upper / (upper + lower)},
        {0.9, "a", upper * 0.1 / (upper * 0.1 + lower * 0.9)},
        {0.9, "A", upper * 0.9 / (upper * 0.9 + lower * 0.1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.reliability));
        const CasePosterior posterior = casePosterior(table, c.name, c.reliability);
        ASSERT_EQ(posterior.upper.size(), 1U);
        EXPECT_NEAR(posterior.upper[0], c.upperPosterior, 1e-6);
        EXPECT_EQ(posterior.best, c.upperPosterior > 0.5 ? "A" : "a");
        EXPECT_NEAR(posterior.bestProbability, std::max(c.upperPosterior, 1 - c.upperPosterior),
                    1e-6);
    }
}

TEST(CasePosteriorTest, ScoresLettersJointlyAndLeavesDigitsAlone) {
    // Three frames: x, 7, X, each sure of its character but split on the letters' case.
    const std::vector<float> values =
        tableOf({{{{'x', 0.8F}, {'X', 0.2F}}}, {{{'7', 1.0F}}}, {{{'x', 0.3F}, {'X', 0.7F}}}});
    const LogProbTable table{3, kClasses, values};
    const CasePosterior posterior = casePosterior(table, "x7x", 0.5);
    ASSERT_EQ(posterior.upper.size(), 3U);
    EXPECT_NEAR(posterior.upper[0], 0.2, 1e-6);
    EXPECT_EQ(posterior.upper[1], 0.0);
    EXPECT_NEAR(posterior.upper[2], 0.7, 1e-6);
    EXPECT_EQ(posterior.best, "x7X");
    EXPECT_NEAR(posterior.bestProbability, 0.8 * 0.7, 1e-6);
}

TEST(CasePosteriorTest, GivesNothingForALabelOutsideTheAlphabet) {
    const std::vector<float> values = tableOf(kTwoFrames);
    const LogProbTable table{2, kClasses, values};
    for (const char* label : {"a-b", "ä", "a b"}) {
        EXPECT_TRUE(casePosterior(table, label, 0.5).upper.empty()) << label;
    }
}

TEST(CasePosteriorTest, ALabelNoAlignmentFitsLeansNeitherWay) {
    // Two frames cannot hold "aaa" (repeats need blanks between them): every casing has
    // likelihood 0, and the letters must come out undecided, not as NaN.
    const std::vector<float> values = tableOf(kTwoFrames);
    const LogProbTable table{2, kClasses, values};
    const CasePosterior posterior = casePosterior(table, "aaa", 0.5);
    ASSERT_EQ(posterior.logOdds.size(), 3U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(posterior.logOdds[i], 0.0);
        EXPECT_EQ(posterior.upper[i], 0.5);
    }
    EXPECT_EQ(posterior.bestProbability, 0.0);
}

TEST(MeanPosteriorTest, AveragesEachLettersLogOddsOverTheViews) {
    // Three views of "x7x": the first letter's log-odds 2, -1, 5 (mean 2); the last one's
    // 1, -2, -2 (mean -1), upper in one view and lower in the mean.
    const auto view = [](double first, double last) {
        CasePosterior posterior;
        posterior.logOdds = {first, 0, last};
        posterior.upper = {1 / (1 + std::exp(-first)), 0, 1 / (1 + std::exp(-last))};
        posterior.best = std::string(first >= 0 ? "X" : "x") + "7" + (last >= 0 ? "X" : "x");
        posterior.bestProbability = 0.123;  // of one view; the mean's is its own
        return posterior;
    };
    const std::vector<CasePosterior> views = {view(2, 1), view(-1, -2), view(5, -2)};
    const CasePosterior mean = meanPosterior(views);
    ASSERT_EQ(mean.logOdds.size(), 3U);
    EXPECT_NEAR(mean.logOdds[0], 2, 1e-12);
    EXPECT_EQ(mean.logOdds[1], 0.0);
    EXPECT_EQ(mean.upper[1], 0.0);
    EXPECT_NEAR(mean.logOdds[2], -1, 1e-12);
    const double upperFirst = 1 / (1 + std::exp(-2.0));
    const double upperLast = 1 / (1 + std::exp(1.0));
    EXPECT_NEAR(mean.upper[0], upperFirst, 1e-12);
    EXPECT_NEAR(mean.upper[2], upperLast, 1e-12);
    EXPECT_EQ(mean.best, "X7x");
    EXPECT_NEAR(mean.bestProbability, upperFirst * (1 - upperLast), 1e-12);

    const std::vector<CasePosterior> one = {view(-3, 4)};
    EXPECT_EQ(meanPosterior(one).logOdds, one[0].logOdds);
    EXPECT_EQ(meanPosterior(one).best, "x7X");
    EXPECT_TRUE(meanPosterior({}).logOdds.empty());
}

TEST(ReadingTest, CollapsesTheBestPath) {
    const std::vector<float> values = tableOf({{{{'a', 0.9F}, {'\0', 0.1F}}},
                                               {{{'a', 0.9F}, {'\0', 0.1F}}},
                                               {{{'\0', 0.9F}, {'a', 0.1F}}},
                                               {{{'a', 0.6F}, {'A', 0.4F}}},
                                               {{{'7', 1.0F}}}});
    const Reading reading = bestReading(LogProbTable{5, kClasses, values});
    EXPECT_EQ(reading.text, "aa7");
    EXPECT_NEAR(reading.logLikelihood, std::log(0.9 * 0.9 * 0.9 * 0.6), 1e-5);
}

TEST(AlphabetTest, MapsEveryCharacterToItsClassAndBack) {
    for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
        const std::optional<int> cls = classOf(c);
        ASSERT_TRUE(cls.has_value()) << c;
        EXPECT_EQ(characterOf(*cls), c);
        EXPECT_EQ(characterOf(blindClassOf(*cls)),
                  static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        EXPECT_LT(*cls, kClasses);
        EXPECT_GT(*cls, kBlank);
    }
    for (char c : std::string("_-/ \x7f\xc3")) {
        EXPECT_FALSE(classOf(c).has_value()) << static_cast<int>(c);
    }
}

TEST(ReliabilityTest, TrustsMixedCaseNamesAsFarAsCorrectionsKeepThem) {
    struct Case {
        const char* description;
        std::vector<std::pair<std::string, std::optional<std::string>>> samples;
        double low;
        double high;
    };
    const Case cases[] = {
        {"names all lower case teach nothing",
         {{"abcd", "aBcD"}, {"xyz1", std::nullopt}},
         0.5,
         0.5},
        {"mixed names, no corrections: the prior",
         {{"aBcd", std::nullopt}, {"XyZ1", std::nullopt}},
         0.89,
         0.91},
        {"mixed names the user keeps", {{"aBcD", "aBcD"}, {"XyZw", "XyZw"}}, 0.91, 0.93},
        {"mixed names the user flips half of", {{"aBcD", "AbcD"}, {"XyZw", "xYZw"}}, 0.7, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        CaseEvidence evidence;
        for (const auto& [name, settled] : c.samples) {
            countCaseEvidence(name, settled, evidence);
        }
        const double reliability = nameReliability(evidence);
        EXPECT_GE(reliability, c.low);
        EXPECT_LE(reliability, c.high);
    }
}

double logit(double p) {
    return std::log(p / (1 - p));
}

TEST(CalibrationTest, WithoutHeldOutLettersOnlyNearCertainLettersAreSure) {
    const Calibration calibration = fitCalibration({});
    EXPECT_FALSE(calibration.fitted);
    EXPECT_NEAR(calibration.calibrated(logit(0.3)), 0.3, 1e-12);
    for (const double p : {0.9995, 0.0005}) {
        EXPECT_TRUE(calibration.sure(logit(p))) << p;
    }
    for (const double p : {0.99, 0.01, 0.5}) {
        EXPECT_FALSE(calibration.sure(logit(p))) << p;
    }
}

// The sure letters of a fitted calibration, and how many of them are right.
std::pair<std::size_t, std::size_t> sureLetters(const Calibration& calibration,
                                                const std::vector<HeldOutLetter>& letters) {
    std::size_t sure = 0;
    std::size_t sureRight = 0;
    for (const HeldOutLetter& letter : letters) {
        if (calibration.sure(letter.logOdds)) {
            ++sure;
            sureRight += (letter.logOdds >= 0) == letter.upper ? 1 : 0;
        }
    }
    return {sure, sureRight};
}

TEST(CalibrationTest, SureLettersAreRightOftenEnoughOnTheHeldOutSet) {
    // Confident letters always right, hesitant ones right two times in three.
    std::vector<HeldOutLetter> letters;
    for (int i = 0; i < 300; ++i) {
        letters.push_back({i % 2 == 0 ? logit(0.9999) : logit(0.0001), i % 2 == 0});
    }
    for (int i = 0; i < 300; ++i) {
        letters.push_back({logit(0.7), i % 3 != 0});
    }
    const Calibration calibration = fitCalibration(letters);
    const auto [sure, sureRight] = sureLetters(calibration, letters);
    EXPECT_EQ(sure, 300U);
    EXPECT_EQ(sureRight, sure);
    EXPECT_GE(calibration.calibrated(calibration.sureLogOdds * calibration.temperature), 0.995);
}

TEST(CalibrationTest, LettersBeyondWhatAProbabilityCanHoldAreStillRanked) {
    // A confident network: every posterior rounds to 0 or 1 in double precision, and 4 of the
    // 100 least extreme are wrong. Ranked by probability all 500 would tie, 0.8% of them wrong,
    // and nothing could be sure; by log-odds the most confident are, all right. (Those four,
    // wrong at ±65 to ±95, make the fitted temperature about 23, at which only log-odds from about
    // 122 up reach a calibrated 99.5%: some 375 letters.)
    std::vector<HeldOutLetter> letters;
    for (int i = 0; i < 500; ++i) {
        const double logOdds = 60.0 + i * 0.5;
        const bool upper = i % 2 == 0;
        const bool wrong = i == 10 || i == 30 || i == 50 || i == 70;
        letters.push_back({upper ? logOdds : -logOdds, wrong ? !upper : upper});
    }
    const Calibration calibration = fitCalibration(letters);
    const auto [sure, sureRight] = sureLetters(calibration, letters);
    EXPECT_GE(sure, 350U);
    EXPECT_EQ(sureRight, sure);
}

TEST(CalibrationTest, ANetworkFarMoreConfidentThanRightIsBelievedAsFarAsItIsRight) {
    // Every letter at ±40 and a third of them wrong, as a first network that learnt little case
    // reads: each is right with probability ⅔, so none may be sure.
    std::vector<HeldOutLetter> letters;
    for (int i = 0; i < 300; ++i) {
        const bool upper = i % 2 == 0;
        letters.push_back({upper ? 40.0 : -40.0, i % 3 == 0 ? !upper : upper});
    }
    const Calibration calibration = fitCalibration(letters);
    EXPECT_NEAR(calibration.calibrated(40.0), 2.0 / 3.0, 0.01);
    EXPECT_EQ(sureLetters(calibration, letters).first, 0U);
}

TEST(CalibrationTest, NamesRevealHowFarThePicturesAndTheNamesCanBeTrusted) {
    // Letters whose true case follows σ(logOdds / temperature), named with their true case at
    // the given reliability: the fit finds both, so the names' own slips do not pass for the
    // network's errors.
    struct Case {
        const char* description;
        double temperature;
        double reliability;
    };
    const Case cases[] = {
        {"an over-confident network, names 95% right", 2.0, 0.95},
        {"an under-confident network, names 80% right", 0.5, 0.8},
        {"names whose case is a coin toss", 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        std::mt19937_64 random(7);
        const auto uniform = [&random] {
            return static_cast<double>(random() >> 11) * 0x1.0p-53;  // same on every platform
        };
        std::vector<HeldOutLetter> letters;
        for (int i = 0; i < 4000; ++i) {
            const double logOdds = -12 + 24 * uniform();
            const bool upper = uniform() < 1 / (1 + std::exp(-logOdds / c.temperature));
            const bool nameRight = uniform() < c.reliability;
            letters.push_back({logOdds, nameRight ? upper : !upper});
        }
        const NameCalibration fit = fitNameCalibration(letters, CaseEvidence{});
        EXPECT_TRUE(fit.calibration.fitted);
        if (c.reliability > 0.5) {  // names that say nothing cannot tell a temperature
            EXPECT_NEAR(std::log(fit.calibration.temperature), std::log(c.temperature), 0.25);
        }
        EXPECT_NEAR(fit.nameReliability, c.reliability, 0.03);
        EXPECT_NEAR(
            fit.calibration.calibrated(fit.calibration.sureLogOdds * fit.calibration.temperature),
            0.995, 1e-9);
    }
    // A few letters that all agree with their names do not make the names infallible: the
    // prior still weighs as much as 20 corrected letters.
    const std::vector<HeldOutLetter> agreeing(30, HeldOutLetter{logit(0.99), true});
    EXPECT_LT(fitNameCalibration(agreeing, CaseEvidence{}).nameReliability, 0.97);
}

}  // namespace
}  // namespace sorvane::assist
