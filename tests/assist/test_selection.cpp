// The engine's policy without Torch: the schedule, the held-out draw, calibration's verdict and
// which network is kept, from plain numbers.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "assist/calibration.h"
#include "assist/data_set.h"
#include "assist/schedule.h"
#include "assist/selection.h"
#include "assist/tuning.h"

namespace sorvane::assist {
namespace {

constexpr LearningMode kTrain = LearningMode::train;
constexpr LearningMode kFresh = LearningMode::freshStart;
constexpr LearningMode kRelearn = LearningMode::relearn;
constexpr double kLowerCased = 0.5;  // names that teach no case
constexpr double kMixed = 0.9;       // names that mix cases and are mostly right

TEST(SelectionTest, TrainsTwiceOnlyWhereTheCorrectionsAloneTeachAndNothingStandsBeside) {
    struct Case {
        const char* what;
        LearningMode mode;
        bool fineTuning;
        double nameReliability;
        std::size_t settled;
        bool twice;
    };
    for (const Case& c : {
             Case{"from scratch on corrections", kTrain, false, kLowerCased, 60, true},
             Case{"at the minimum of corrections", kTrain, false, kLowerCased, 50, true},
             Case{"below it: nothing to advise anyway", kTrain, false, kLowerCased, 49, false},
             Case{"fine-tuning the model in use", kTrain, true, kLowerCased, 60, false},
             Case{"names that teach", kTrain, false, kMixed, 60, false},
             Case{"beside a rival", kFresh, false, kLowerCased, 60, false},
             Case{"relearning from a teacher", kRelearn, false, kLowerCased, 60, false},
         }) {
        EXPECT_EQ(mayTrainTwice(c.mode, c.fineTuning, c.nameReliability, c.settled), c.twice)
            << c.what;
    }
    // The second start stays where it reads at least as many held-out letters right.
    EXPECT_TRUE(secondStartWins(40, 40));
    EXPECT_TRUE(secondStartWins(40, 41));
    EXPECT_FALSE(secondStartWins(40, 39));
    // Each start has its own seed; a fresh start beside a model in use draws another again.
    EXPECT_EQ(firstSeed(kTrain, 100, 60), 100U);
    EXPECT_EQ(firstSeed(kRelearn, 100, 60), 100U);
    EXPECT_EQ(firstSeed(kFresh, 100, 60), 160U);
    EXPECT_EQ(secondSeed(100), 101U);
}

TEST(SelectionTest, KeepsTheNetworkThatReadsTheHeldOutCorrectionsBetter) {
    struct Case {
        const char* what;
        LearningMode mode;
        bool trainedReady;
        std::size_t right, rightBefore;
        Kept kept;
    };
    for (const Case& c : {
             Case{"a training keeps what it trained", kTrain, false, 10, 90, Kept::trained},
             Case{"a relearnt network as good as its teacher", kRelearn, true, 80, 80,
                  Kept::trained},
             Case{"a relearnt network better than its teacher", kRelearn, true, 81, 80,
                  Kept::trained},
             Case{"a relearnt network worse than its teacher", kRelearn, true, 79, 80,
                  Kept::teacher},
             Case{"a fresh start better than the model in use", kFresh, true, 81, 80,
                  Kept::trained},
             Case{"a fresh start only as good", kFresh, true, 80, 80, Kept::rival},
             Case{"a fresh start better but not ready", kFresh, false, 90, 80, Kept::rival},
         }) {
        EXPECT_EQ(keptModel(c.mode, c.trainedReady, c.right, c.rightBefore), c.kept) << c.what;
    }
    // A relearnt network counts every correction as relearnt with; others carry the count on.
    EXPECT_EQ(relearntWith(kRelearn, 120, 60), 120U);
    EXPECT_EQ(relearntWith(kTrain, 120, 60), 60U);
    EXPECT_EQ(relearntWith(kFresh, 120, 0), 0U);
}

TEST(SelectionTest, RelearningPaysOnceTheCorrectionsDouble) {
    struct Case {
        const char* what;
        LearningMode mode;
        bool ready;
        double nameReliability;
        std::size_t settled, relearntWith;
        bool worthwhile;
    };
    for (const Case& c : {
             Case{"never relearnt", kTrain, true, kLowerCased, 60, 0, true},
             Case{"doubled since", kTrain, true, kLowerCased, 120, 60, true},
             Case{"not yet doubled", kTrain, true, kLowerCased, 119, 60, false},
             Case{"too few corrections", kTrain, true, kLowerCased, 49, 0, false},
             Case{"names that teach", kTrain, true, kMixed, 120, 0, false},
             Case{"a model that does not advise", kTrain, false, kLowerCased, 120, 0, false},
             Case{"just relearnt", kRelearn, true, kLowerCased, 120, 0, false},
         }) {
        EXPECT_EQ(relearnWorthwhile(c.mode, c.ready, c.nameReliability, c.settled, c.relearntWith),
                  c.worthwhile)
            << c.what;
    }
}

TEST(SelectionTest, HoldsOutAFifthOfTheCorrectionsOrCalibratesOnTheNames) {
    struct Case {
        const char* what;
        LearningMode mode;
        double nameReliability;
        std::size_t settled;
        bool namesCalibrate;
        std::size_t heldOut;
        bool casesTaught;
    };
    for (const Case& c : {
             Case{"too few corrections to hold out", kTrain, kLowerCased, 19, false, 0, false},
             Case{"a fifth of the corrections", kTrain, kLowerCased, 20, false, 4, false},
             Case{"at most 400", kTrain, kLowerCased, 5000, false, 400, false},
             Case{"names that teach, few corrections", kTrain, kMixed, 499, true, 0, true},
             Case{"names that teach, enough corrections", kTrain, kMixed, 500, false, 100, true},
             Case{"a teacher's proposals", kRelearn, kMixed, 60, false, 12, true},
             Case{"a teacher beside names that teach none", kRelearn, kLowerCased, 60, false, 12,
                  true},
         }) {
        SCOPED_TRACE(c.what);
        const bool byNames = namesCalibrate(c.mode, c.nameReliability, c.settled);
        EXPECT_EQ(byNames, c.namesCalibrate);
        EXPECT_EQ(settledHeldOut(byNames, c.settled), c.heldOut);
        EXPECT_EQ(casesTaught(c.mode, c.nameReliability), c.casesTaught);
    }
}

TEST(ScheduleTest, TrainsForEpochsOrTheMinimumWithAHalvedRateWhenRefreshing) {
    TrainingBudget budget;
    budget.epochsFromScratch = 5;
    budget.epochsWhenNamesTeach = 8;
    budget.epochsRefresh = 1.5;
    budget.minimumSteps = 800;
    budget.minimumRefreshSteps = 150;
    struct Case {
        const char* what;
        std::size_t samples;
        bool refresh, casesTaught;
        std::size_t steps;
        double learningRate, caseEntropyWeight;
    };
    for (const Case& c : {
             Case{"a small set: the minimum", 600, false, false, 800, 2e-3, 1},
             Case{"a large set: its epochs", 4000, false, false, 1250, 2e-3, 1},
             Case{"names that teach: longer, no entropy", 4000, false, true, 2000, 2e-3, 0},
             Case{"a refresh of a small set", 600, true, false, 150, 1e-3, 1},
             Case{"a refresh of a large set", 4000, true, false, 375, 1e-3, 1},
         }) {
        SCOPED_TRACE(c.what);
        const TrainingSchedule schedule = scheduleFor(budget, c.samples, c.refresh, c.casesTaught);
        EXPECT_EQ(schedule.steps, c.steps);
        EXPECT_DOUBLE_EQ(schedule.learningRate, c.learningRate);
        EXPECT_EQ(schedule.caseEntropyWeight, c.caseEntropyWeight);
    }
    // A warm-up of a tenth (at most 100 steps), then a cosine down to 5% at the end; the case
    // entropy grows over the first tenth.
    TrainingSchedule schedule;
    schedule.steps = 500;
    EXPECT_DOUBLE_EQ(schedule.learningRateAt(0), 2e-3 / 50);
    EXPECT_DOUBLE_EQ(schedule.learningRateAt(49), 2e-3);
    EXPECT_DOUBLE_EQ(schedule.learningRateAt(50), 2e-3);
    EXPECT_NEAR(schedule.learningRateAt(275), 2e-3 * (0.05 + 0.95 * 0.5), 1e-12);
    EXPECT_NEAR(schedule.learningRateAt(500), 2e-3 * 0.05, 1e-12);
    EXPECT_DOUBLE_EQ(schedule.caseEntropyWeightAt(0), 0);
    EXPECT_DOUBLE_EQ(schedule.caseEntropyWeightAt(25), 0.5);
    EXPECT_DOUBLE_EQ(schedule.caseEntropyWeightAt(400), 1);
}

// A model advises only where its held-out letters bear it out.
TEST(CalibrationTest, AdvisesOnlyWhereTheHeldOutLettersBearItOut) {
    // Held-out settled letters, `right` of 100 read right.
    const auto letters = [](std::size_t right) {
        std::vector<HeldOutLetter> out;
        for (std::size_t i = 0; i < 100; ++i) {
            out.push_back({i < right ? 4.0 : -4.0, true});
        }
        return out;
    };
    const CaseEvidence none;
    EXPECT_TRUE(mayAdvise(50, kLowerCased));
    EXPECT_FALSE(mayAdvise(49, kLowerCased));
    EXPECT_TRUE(mayAdvise(0, kMixed));
    EXPECT_TRUE(calibrate(letters(70), false, none, 60, kLowerCased, 70, true).ready);
    const Calibrated noCase = calibrate(letters(69), false, none, 60, kLowerCased, 69, true);
    EXPECT_FALSE(noCase.ready);
    EXPECT_TRUE(noCase.calibration.fitted);
    EXPECT_EQ(noCase.reliability, kLowerCased);
    // Nothing held out: the verdict before the check stands.
    EXPECT_TRUE(calibrate({}, false, none, 60, kLowerCased, 0, true).ready);
    EXPECT_FALSE(calibrate({}, false, none, 10, kLowerCased, 0, false).ready);

    // Checked on the names: names whose case a network reads as a coin toss taught it nothing.
    std::vector<HeldOutLetter> coinToss;
    std::vector<HeldOutLetter> borneOut;
    for (std::size_t i = 0; i < 400; ++i) {
        // A confident network; the names agree with it on every other pair of letters.
        const double logOdds = i % 2 == 0 ? 8.0 : -8.0;
        coinToss.push_back({logOdds, (logOdds > 0) == (i % 4 < 2)});
        borneOut.push_back({logOdds, logOdds > 0});
    }
    EXPECT_FALSE(calibrate(coinToss, true, none, 0, kMixed, 0, true).ready);
    // With enough corrections it advises anyway: the corrections vouch for it.
    EXPECT_TRUE(calibrate(coinToss, true, none, 50, kMixed, 0, true).ready);
    const Calibrated byNames = calibrate(borneOut, true, none, 0, kMixed, 0, true);
    EXPECT_TRUE(byNames.ready);
    EXPECT_NE(byNames.reliability, kMixed);  // fitted on the names
}

// A run of right answers on a few held-out letters vouches for nothing: below the minimum no letter
// is sure, however confident and right; from it on, the fit decides.
TEST(CalibrationTest, NoLetterIsSureOnTooFewHeldOutLetters) {
    const CaseEvidence none;
    const struct {
        std::size_t letters;
        bool sure;
    } cases[] = {{40, false},
                 {kMinimumVouchingLetters - 1, false},
                 {kMinimumVouchingLetters, true},
                 {600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letters);
        // Every letter read right at very confident odds.
        const std::vector<HeldOutLetter> letters(c.letters, HeldOutLetter{12.0, true});
        const Calibrated calibrated =
            calibrate(letters, false, none, c.letters, 0.5, c.letters, true);
        EXPECT_TRUE(calibrated.ready);
        EXPECT_EQ(calibrated.calibration.sure(12.0), c.sure);
    }
}

// Samples held out stay held out as the corrections grow: the draw ranks them by file name, not
// by their order or the number of corrections.
TEST(DataSetTest, HoldsOutTheSameSamplesAsTheCorrectionsGrow) {
    const auto dataSet = [](std::size_t count, std::size_t settled) {
        DataSet data;
        for (std::size_t i = 0; i < count; ++i) {
            data.pictures.emplace_back();
            data.names.push_back("abc");
            data.settled.push_back(i < settled ? std::optional<std::string>("aBc") : std::nullopt);
            data.accepted.emplace_back();
            data.files.push_back("/set/abc_" + std::to_string(i) + ".png");
        }
        return data;
    };
    const HeldOutDraw fewer = drawHeldOut(dataSet(300, 100), kTrain, 7);
    const HeldOutDraw more = drawHeldOut(dataSet(300, 200), kTrain, 7);
    ASSERT_EQ(fewer.heldOut, 20U);
    ASSERT_EQ(more.heldOut, 40U);
    // Among the first 100 samples, the larger draw holds out the same ones as the smaller, or
    // more of the same order: the one set holds the other.
    std::size_t onlyFewer = 0;
    std::size_t onlyMore = 0;
    for (std::size_t i = 0; i < 100; ++i) {
        onlyFewer += fewer.isHeldOut[i] && !more.isHeldOut[i] ? 1 : 0;
        onlyMore += more.isHeldOut[i] && !fewer.isHeldOut[i] ? 1 : 0;
    }
    EXPECT_TRUE(onlyFewer == 0 || onlyMore == 0) << onlyFewer << " and " << onlyMore;
    EXPECT_EQ(fewer.calibrating().size(), 20U);
    // Another seed draws others.
    const HeldOutDraw reseeded = drawHeldOut(dataSet(300, 100), kTrain, 8);
    EXPECT_NE(reseeded.isHeldOut, fewer.isHeldOut);
    EXPECT_EQ(reseeded.heldOut, 20U);
}

// Sure proposals saved unseen teach, but never calibrate "sure" and are no corrections: neither
// held out with the settled samples nor with the names, whichever calibrates.
TEST(DataSetTest, NeverHoldsOutOrCountsAcceptedSamples) {
    for (const char* name : {"ABC", "aBc"}) {  // names the corrections belie; names that teach
        SCOPED_TRACE(name);
        DataSet data;
        for (std::size_t i = 0; i < 300; ++i) {
            data.pictures.emplace_back();
            data.names.push_back(name);
            const std::optional<std::string> label("aBc");
            data.settled.push_back(i < 100 ? label : std::nullopt);
            data.accepted.push_back(i >= 100 && i < 200 ? label : std::nullopt);
            data.files.push_back("/set/abc_" + std::to_string(i) + ".png");
        }
        const HeldOutDraw draw = drawHeldOut(data, kTrain, 7);
        EXPECT_EQ(draw.settled.size(), 100U);
        EXPECT_EQ(draw.namesCalibrate, std::string(name) == "aBc");
        EXPECT_FALSE(draw.calibrating().empty());
        for (std::size_t i = 100; i < 200; ++i) {
            EXPECT_FALSE(draw.isHeldOut[i] || draw.isNameHeldOut[i]) << i;
        }
    }
}

TEST(TuningTest, GivesTheThreadItsPriorityBack) {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    const int before = getpriority(PRIO_PROCESS, thread);
    {
        const TrainingTuning tuning;
        EXPECT_GE(getpriority(PRIO_PROCESS, thread), TrainingTuning::kNice);
        const TrainingTuning nested;  // a relearning runs two in turn, a test may nest them
    }
    // Raising the priority again may be refused to an unprivileged process.
    if (before >= TrainingTuning::kNice || geteuid() == 0) {
        EXPECT_EQ(getpriority(PRIO_PROCESS, thread), before);
    }
}

}  // namespace
}  // namespace sorvane::assist
