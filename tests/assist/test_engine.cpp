// The engine itself, with Torch: the losses against the plain CTC of scoring.h, a short training
// run on the fixture, the model file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assist/engine.h"
#include "assist/model_file.h"
#include "assist/network.h"
#include "assist/picture.h"
#include "assist/scoring.h"
#include "fixture.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace sorvane::assist {
namespace {

// Random network outputs for a few frames and one sample, with the case scores set apart.
FrameOutputs randomOutputs(int frames, std::uint64_t seed) {
    torch::manual_seed(seed);
    return {torch::randn({frames, 1, kBlindClasses}) * 2, torch::randn({frames, 1, kLetters}) * 2};
}

std::vector<float> asTable(const torch::Tensor& logProbs) {
    const torch::Tensor t = logProbs.squeeze(1).contiguous();
    return std::vector<float>(t.data_ptr<float>(), t.data_ptr<float>() + t.numel());
}

double torchLoss(const torch::Tensor& logProbs, const std::string& label) {
    return ctcLosses(logProbs, {*classesOf(label)}).item<double>();
}

TEST(LossTest, TrustedLossAtFullTrustIsTheCaseSensitiveCtc) {
    const FrameOutputs outputs = randomOutputs(8, 1);
    const torch::Tensor logProbs = trustedLogProbs(outputs, torch::ones({1}));
    const std::vector<float> values = asTable(logProbs);
    const LogProbTable table{8, kClasses, values};
    for (const char* label : {"aB3", "Xy", "q", "77", "mNoP"}) {
        SCOPED_TRACE(label);
        EXPECT_NEAR(torchLoss(logProbs, label), -ctcLogLikelihood(table, *classesOf(label)), 1e-3);
    }
    // A distribution: every frame's probabilities sum to 1.
    EXPECT_TRUE(torch::allclose(logProbs.exp().sum(2), torch::ones({8, 1}), 1e-4, 1e-4));
}

TEST(LossTest, ScoringKeepsTheNetworksCaseOddsWhereTheTrustedLossCapsThem) {
    // One frame that is surely the letter "a", at case scores from undecided to very sure: a
    // proposal must see the network's own odds, however large, or every very sure letter would
    // score alike and be calibrated alike.
    for (const double score : {0.0, 5.0, -12.0, 30.0, -60.0}) {
        SCOPED_TRACE(score);
        torch::Tensor blind = torch::full({1, 1, kBlindClasses}, -40.0);
        blind[0][0][1 + kDigits] = 0;
        const FrameOutputs outputs{blind, torch::full({1, 1, kLetters}, score)};
        const std::vector<float> values = asTable(caseSensitiveLogProbs(outputs));
        const LogProbTable table{1, kClasses, values};
        EXPECT_NEAR(
            ctcLogLikelihood(table, *classesOf("A")) - ctcLogLikelihood(table, *classesOf("a")),
            score, 1e-3 * (1 + std::abs(score)));
        const std::vector<float> trusted = asTable(trustedLogProbs(outputs, torch::ones({1})));
        const LogProbTable trustedTable{1, kClasses, trusted};
        const double trustedOdds = ctcLogLikelihood(trustedTable, *classesOf("A")) -
                                   ctcLogLikelihood(trustedTable, *classesOf("a"));
        // What the loss learns from: the same odds while they are moderate, capped after.
        if (std::abs(score) <= 5) {
            EXPECT_NEAR(trustedOdds, score, 1e-2);
        } else {
            EXPECT_LT(std::abs(trustedOdds), 14.0);
        }
    }
    // The table a proposal is scored from, of a network that says "upper" at 30 everywhere.
    CaseNet net;
    {
        torch::NoGradGuard noGrad;
        auto parameters = net->named_parameters();
        parameters["sharedCase.weight"].zero_();
        parameters["letterCase.weight"].zero_();
        parameters["letterCase.bias"].zero_();
        parameters["sharedCase.bias"].fill_(30);
    }
    net->eval();
    const std::vector<float> table =
        logProbTable(net, torch::zeros({kInputHeight, kInputWidth}, torch::kUInt8));
    for (const char letter : {'a', 'q', 'z'}) {
        const int lower = *classOf(letter);
        const int upper = *classOf(static_cast<char>(std::toupper(letter)));
        EXPECT_NEAR(table[static_cast<std::size_t>(upper)] - table[static_cast<std::size_t>(lower)],
                    30, 1e-3)
            << letter;
    }
}

TEST(LossTest, CaseBlindLossEqualsCaseSensitiveWhenBothCasesScoreAlike) {
    // A case score of 0 gives a letter's upper and lower classes equal logits.
    FrameOutputs outputs = randomOutputs(8, 2);
    outputs.caseScore = torch::zeros_like(outputs.caseScore);
    const torch::Tensor sensitive = trustedLogProbs(outputs, torch::ones({1}));
    const torch::Tensor blind = blindLogProbs(outputs);
    const std::vector<float> blindValues = asTable(blind);
    const LogProbTable blindTable{8, kBlindClasses, blindValues};
    for (const char* label : {"ab3", "xy", "q7", "mnop"}) {
        SCOPED_TRACE(label);
        std::vector<int> blindClasses = *classesOf(label);
        // The case-blind loss, and the sensitive loss with each letter's two logits merged by
        // logsumexp, are one and the same.
        const torch::Tensor merged =
            torch::cat({sensitive.slice(2, 0, 1 + kDigits),
                        torch::logaddexp(sensitive.slice(2, 1 + kDigits, kBlindClasses),
                                         sensitive.slice(2, kBlindClasses, kClasses))},
                       2);
        EXPECT_NEAR(torchLoss(blind, label), torchLoss(merged, label), 1e-4);
        EXPECT_NEAR(torchLoss(blind, label), -ctcLogLikelihood(blindTable, blindClasses), 1e-3);
        // With no case preference, every casing of the label is equally likely.
        std::string upper = label;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_NEAR(torchLoss(sensitive, label), torchLoss(sensitive, upper), 1e-4);
    }
}

TEST(LossTest, HalfTrustTeachesNoCase) {
    const FrameOutputs outputs = randomOutputs(8, 3);
    const torch::Tensor halfTrust = trustedLogProbs(outputs, torch::full({1}, 0.5));
    for (const auto& [a, b] : std::map<std::string, std::string>{{"ab3", "AB3"}, {"xY", "Xy"}}) {
        EXPECT_NEAR(torchLoss(halfTrust, a), torchLoss(halfTrust, b), 1e-4);
    }
}

TEST(LossTest, CaseEntropyCountsOnlyLettersWhoseCaseIsUnknown) {
    // Two samples of one frame each: the first is sure the frame is the letter "a" (blank,
    // digits and other letters far below), the second shows the digit 3.
    torch::Tensor blind = torch::full({1, 2, kBlindClasses}, -40.0);
    blind[0][0][1 + kDigits] = 0;  // a
    blind[0][1][1 + 3] = 0;        // 3
    struct Case {
        double caseScore;
        double trust;
        double expected[2];  // per sample
    };
    const double ln2 = std::log(2.0);
    const double decided = -(std::log(1 / (1 + std::exp(-3.0))) / (1 + std::exp(-3.0)) +
                             std::log(1 / (1 + std::exp(3.0))) / (1 + std::exp(3.0)));
    for (const Case& c : {Case{0, 0.5, {ln2, 0}},          // undecided, case unknown
                          Case{0, 1.0, {0, 0}},            // settled: nothing
                          Case{0, 0.75, {ln2 / 2, 0}},     // half known: half
                          Case{3, 0.5, {decided, 0}},      // leaning: less
                          Case{-3, 0.5, {decided, 0}}}) {  // either way alike
        SCOPED_TRACE(c.caseScore);
        SCOPED_TRACE(c.trust);
        const FrameOutputs outputs{blind, torch::full({1, 2, kLetters}, c.caseScore)};
        const torch::Tensor entropy = caseEntropy(outputs, torch::full({2}, c.trust));
        EXPECT_NEAR(entropy[0].item<double>(), c.expected[0], 1e-4);
        EXPECT_NEAR(entropy[1].item<double>(), c.expected[1], 1e-4);
    }
}

// Training moves each picture by its own warp. A 3 x 3 block of ink at a pixel should land where
// the warp takes its centre; the picture's centre is at (64, 16), pixel (x, y) covers
// [x, x + 1) x [y, y + 1).
TEST(WarpTest, MovesEachPictureByItsOwnWarp) {
    struct Case {
        const char* what;
        Warp warp;
        int x, y;         // the block's middle pixel
        double toX, toY;  // where its centre should land
    };
    const Case cases[] = {
        {"identity", {}, 10, 5, 10.5, 5.5},
        {"shifted right", {0, 1, 1, 3, 0}, 10, 5, 13.5, 5.5},
        {"shifted up", {0, 1, 1, 0, -2}, 10, 5, 10.5, 3.5},
        {"scaled about the centre", {0, 2, 1, 0, 0}, 67, 17, 71, 19},
        {"stretched across only", {0, 1, 2, 0, 0}, 67, 17, 71, 17.5},
        // Right of the centre turns to above it, as far in pixels though a row is not a column.
        {"turned a quarter anticlockwise", {M_PI / 2, 1, 1, 0, 0}, 71, 16, 64.5, 8.5},
        {"shifted, then scaled", {0, 2, 1, 2, 0}, 65, 16, 71, 17},
    };
    const auto count = static_cast<std::int64_t>(std::size(cases));
    torch::Tensor pictures = torch::zeros({count, 1, kInputHeight, kInputWidth});
    std::vector<Warp> warps;
    for (std::int64_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        pictures[i][0].slice(0, c.y - 1, c.y + 2).slice(1, c.x - 1, c.x + 2).fill_(1);
        warps.push_back(c.warp);
    }
    const torch::Tensor out = warped(pictures, warps);
    ASSERT_EQ(out.sizes(), pictures.sizes());
    const torch::Tensor columns = torch::arange(kInputWidth, torch::kFloat) + 0.5;
    const torch::Tensor rows = torch::arange(kInputHeight, torch::kFloat).unsqueeze(1) + 0.5;
    for (std::int64_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].what);
        const torch::Tensor ink = out[i][0];
        const double total = ink.sum().item<double>();
        ASSERT_GT(total, 0);
        EXPECT_NEAR((ink * columns).sum().item<double>() / total, cases[i].toX, 0.05);
        EXPECT_NEAR((ink * rows).sum().item<double>() / total, cases[i].toY, 0.05);
    }
}

TEST(WarpTest, FillsWhatComesInAtTheEdgesWithBackground) {
    const torch::Tensor ink = torch::ones({1, 1, kInputHeight, kInputWidth});
    const Warp right{0, 1, 1, 5, 0};
    const torch::Tensor out = warped(ink, std::span(&right, 1))[0][0];
    EXPECT_EQ(out.slice(1, 0, 5).abs().max().item<float>(), 0);
    EXPECT_NEAR(out.slice(1, 5, kInputWidth).min().item<float>(), 1, 1e-5);
}

// Proposals are read through several views of a picture in one batch: each view's table must be
// that view's alone, in the views' order, and the unmoved view the table a single reading gives.
TEST(ViewTest, EachViewReadsThePictureAsMovedByItAlone) {
    torch::manual_seed(3);
    CaseNet net;
    net->eval();
    const torch::Tensor picture =
        torch::randint(0, 256, {kInputHeight, kInputWidth}, torch::kInt32).to(torch::kUInt8);
    const Warp turned{0.03, 1, 1, 2, 1};
    const Warp stretched{0, 0.97, 1.05, 0, 0};
    const std::vector<Warp> views = {Warp{}, turned, stretched};
    const std::vector<std::vector<float>> tables = logProbTables(net, picture, views);
    ASSERT_EQ(tables.size(), 3U);
    const auto alone = [&](const Warp& view) {
        return logProbTables(net, picture, std::span(&view, 1)).front();
    };
    const std::vector<std::vector<float>> expected = {logProbTable(net, picture), alone(turned),
                                                      alone(stretched)};
    for (std::size_t v = 0; v < views.size(); ++v) {
        SCOPED_TRACE(v);
        ASSERT_EQ(tables[v].size(), static_cast<std::size_t>(kFrames * kClasses));
        for (std::size_t i = 0; i < tables[v].size(); ++i) {
            ASSERT_NEAR(tables[v][i], expected[v][i], 1e-4) << i;
        }
    }
    EXPECT_NE(tables[0], tables[1]);
}

// The first 60 samples settled, the last 20 to propose.
constexpr std::size_t kSettled = 60;

std::vector<TrainingSample> trainingSamples(const std::vector<FixtureSample>& samples) {
    std::vector<TrainingSample> training;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        training.push_back({samples[i].path, samples[i].name,
                            i < kSettled ? std::optional(samples[i].truth) : std::nullopt});
    }
    return training;
}

// A run of a few seconds: well short of what a real set gets, of a network narrower than the
// tool's, which learns the fixture as well in less time.
TrainingBudget shortBudget() {
    TrainingBudget budget = stepsOnly(300);
    budget.networkChannels = 18;
    return budget;
}

// A model file of the engine's format for the fixture, with a network as it is made (untrained)
// and the given calibration: temperature, sure log-odds, fitted, names' reliability, settled
// count, ready, and the settled count it last relearnt with.
void writeModelFile(const std::string& folder, const std::vector<double>& calibration) {
    ModelFile model;
    model.identity = "fixture";
    model.calibration.temperature = calibration.at(0);
    model.calibration.sureLogOdds = calibration.at(1);
    model.calibration.fitted = calibration.at(2) != 0;
    model.reliability = calibration.at(3);
    model.settled = static_cast<std::size_t>(calibration.at(4));
    model.ready = calibration.at(5) != 0;
    model.relearntWith = static_cast<std::size_t>(calibration.at(6));
    ASSERT_TRUE(files::writeWholeFile(folder + "/case-model.pt", modelFileBytes(model)));
}

// The share of the fixture's unsettled letters an engine proposes right.
double proposedRight(const Advisor& engine, const std::vector<FixtureSample>& samples) {
    std::size_t right = 0;
    std::size_t letters = 0;
    for (std::size_t i = kSettled; i < samples.size(); ++i) {
        const FixtureSample& sample = samples[i];
        const std::optional<Advice> advice =
            engine.advise(files::readWholeFile(sample.path), sample.name);
        for (std::size_t c = 0; c < sample.truth.size(); ++c) {
            ++letters;
            right += advice && advice->proposedLabel[c] == sample.truth[c] ? 1 : 0;
        }
    }
    return static_cast<double>(right) / static_cast<double>(letters);
}

class TrainedEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        samples_ = new std::vector<FixtureSample>(fixture());
        folder_ = new test::TempDir();
        engine_ = makeEngine(shortBudget()).release();
        report_ = new TrainingReport(engine_->train(trainingSamples(*samples_), modelFolder(),
                                                    "fixture", [](double) { return true; }));
    }
    static void TearDownTestSuite() {
        delete report_;
        delete engine_;
        delete folder_;
        delete samples_;
    }
    static std::string modelFolder() { return folder_->str() + "/model"; }

    static std::vector<FixtureSample>* samples_;
    static test::TempDir* folder_;
    static Advisor* engine_;
    static TrainingReport* report_;
};
std::vector<FixtureSample>* TrainedEngineTest::samples_ = nullptr;
test::TempDir* TrainedEngineTest::folder_ = nullptr;
Advisor* TrainedEngineTest::engine_ = nullptr;
TrainingReport* TrainedEngineTest::report_ = nullptr;

TEST_F(TrainedEngineTest, AShortRunProposesTheCaseFarBetterThanChance) {
    ASSERT_TRUE(report_->ready) << trainingProblemName(report_->failure.problem);
    EXPECT_EQ(report_->samples, 80U);
    EXPECT_EQ(report_->settled, kSettled);
    EXPECT_EQ(report_->heldOut, kSettled / 5);
    EXPECT_EQ(report_->nameReliability, 0.5);  // lower-cased names teach no case
    EXPECT_FALSE(report_->retried);  // a network that learnt the case needs no second start
    std::size_t letters = 0;
    std::size_t right = 0;
    for (std::size_t i = kSettled; i < samples_->size(); ++i) {
        const FixtureSample& sample = (*samples_)[i];
        const std::optional<Advice> advice =
            engine_->advise(files::readWholeFile(sample.path), sample.name);
        ASSERT_TRUE(advice.has_value()) << sample.path;
        ASSERT_EQ(advice->letters.size(), sample.name.size());
        for (std::size_t c = 0; c < sample.truth.size(); ++c) {
            ++letters;
            right += advice->proposedLabel[c] == sample.truth[c] ? 1 : 0;
            EXPECT_GE(advice->letters[c].upperProbability, 0.0);
            EXPECT_LE(advice->letters[c].upperProbability, 1.0);
        }
        EXPECT_GT(advice->labelProbability, 0.0);
        EXPECT_LE(advice->labelProbability, 1.0);
    }
    // Chance is one letter in two.
    EXPECT_GE(static_cast<double>(right) / static_cast<double>(letters), 0.75)
        << right << " of " << letters;
}

TEST_F(TrainedEngineTest, SaysWhenThePictureShowsAnotherText) {
    std::size_t readings = 0;
    std::size_t falseReadings = 0;
    for (std::size_t i = kSettled; i < samples_->size(); ++i) {
        const FixtureSample& sample = (*samples_)[i];
        const files::Bytes picture = files::readWholeFile(sample.path);
        // The right letters: no reading; letters the picture does not show: mostly one.
        const std::optional<Advice> right = engine_->advise(picture, sample.name);
        ASSERT_TRUE(right.has_value());
        falseReadings += right->reading ? 1 : 0;
        std::string wrong = sample.name;
        for (char& c : wrong) {
            c = c == 'z' ? 'o' : 'z';
        }
        const std::optional<Advice> other = engine_->advise(picture, wrong);
        ASSERT_TRUE(other.has_value());
        readings += other->reading ? 1 : 0;
        EXPECT_EQ(other->proposedLabel.size(), wrong.size());  // the label is never changed
    }
    EXPECT_EQ(falseReadings, 0U);
    EXPECT_GE(readings, (samples_->size() - kSettled) / 2);
}

TEST_F(TrainedEngineTest, TheModelFileRoundTrips) {
    auto reloaded = makeEngine(shortBudget());
    EXPECT_FALSE(reloaded->loadModel(modelFolder(), "another set").advises);
    EXPECT_FALSE(reloaded->loadModel(folder_->str() + "/nothing here", "fixture").advises);
    const FixtureSample& sample = samples_->back();
    const files::Bytes picture = files::readWholeFile(sample.path);
    EXPECT_FALSE(reloaded->advise(picture, sample.name).has_value());  // no model yet
    ASSERT_TRUE(reloaded->loadModel(modelFolder(), "fixture").advises);
    for (std::size_t i = kSettled; i < samples_->size(); ++i) {
        const FixtureSample& s = (*samples_)[i];
        const files::Bytes bytes = files::readWholeFile(s.path);
        const std::optional<Advice> before = engine_->advise(bytes, s.name);
        const std::optional<Advice> after = reloaded->advise(bytes, s.name);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(before->proposedLabel, after->proposedLabel);
        EXPECT_DOUBLE_EQ(before->labelProbability, after->labelProbability);
        for (std::size_t c = 0; c < s.name.size(); ++c) {
            EXPECT_DOUBLE_EQ(before->letters[c].upperProbability,
                             after->letters[c].upperProbability);
            EXPECT_EQ(before->letters[c].sure, after->letters[c].sure);
        }
    }
    // A damaged file is no model.
    const files::Bytes bytes = files::readWholeFile(modelFolder() + "/case-model.pt");
    test::TempDir damaged;
    damaged.write("case-model.pt", files::Bytes(bytes.begin(), bytes.begin() + 1000));
    EXPECT_FALSE(makeEngine()->loadModel(damaged.str(), "fixture").advises);
}

// Relearning: a fresh network learns the proposals; whichever model reads the held-out
// corrections better stays in use, saved with the corrections it relearnt with, so the next
// training does not ask for it again until they double. A stopped relearning changes nothing.
TEST_F(TrainedEngineTest, RelearnsFromItsOwnProposalsOnceTheCorrectionsDouble) {
    EXPECT_TRUE(report_->relearnWorthwhile);
    const std::vector<TrainingSample> training = trainingSamples(*samples_);
    const auto goOn = [](double) { return true; };
    // Short runs will do: whichever model stays reads the corrections at least as well as the
    // suite's.
    TrainingBudget briefly = shortBudget();
    briefly.minimumSteps = 100;
    briefly.minimumRefreshSteps = 10;
    test::TempDir copy;
    copy.write("model/case-model.pt", files::readWholeFile(modelFolder() + "/case-model.pt"));
    const std::string folder = copy.str() + "/model";

    const TrainingReport nothing = makeEngine(briefly)->relearn(training, folder, "fixture", goOn);
    EXPECT_FALSE(nothing.ready);
    EXPECT_EQ(nothing.failure.problem, TrainingProblem::nothingToRelearn);

    auto stopped = makeEngine(briefly);
    ASSERT_TRUE(stopped->loadModel(folder, "fixture").advises);
    const files::Bytes before = files::readWholeFile(folder + "/case-model.pt");
    EXPECT_TRUE(
        stopped->relearn(training, folder, "fixture", [](double f) { return f < 0.2; }).stopped);
    EXPECT_EQ(files::readWholeFile(folder + "/case-model.pt"), before);
    const FixtureSample& last = samples_->back();
    EXPECT_EQ(stopped->advise(files::readWholeFile(last.path), last.name)->proposedLabel,
              engine_->advise(files::readWholeFile(last.path), last.name)->proposedLabel);

    auto relearner = makeEngine(briefly);
    ASSERT_TRUE(relearner->loadModel(folder, "fixture").advises);
    const TrainingReport relearnt = relearner->relearn(training, folder, "fixture", goOn);
    ASSERT_TRUE(relearnt.ready) << trainingProblemName(relearnt.failure.problem);
    EXPECT_EQ(relearnt.heldOut, kSettled / 5);
    EXPECT_FALSE(relearnt.relearnWorthwhile);
    EXPECT_GE(proposedRight(*relearner, *samples_), 0.75);

    // The same corrections after a restart: a refresh, and no call to relearn.
    auto restarted = makeEngine(briefly);
    ASSERT_TRUE(restarted->loadModel(folder, "fixture").advises);
    const TrainingReport refreshed = restarted->train(training, folder, "fixture", goOn);
    EXPECT_TRUE(refreshed.fineTuned);
    EXPECT_FALSE(refreshed.relearnWorthwhile);
}

// Relearning first trains a network from scratch beside the model in use, and the one that reads
// the held-out corrections better teaches: a model in use that learnt nothing gives way to the
// fresh start, a fresh start too short to learn anything gives way to the model in use.
TEST_F(TrainedEngineTest, RelearnsFromAFreshStartOnlyWhereItReadsTheCorrectionsBetter) {
    const std::vector<TrainingSample> training = trainingSamples(*samples_);
    struct Case {
        const char* name;
        bool untrainedInUse;     // else the suite's model is in use
        std::size_t freshSteps;  // the fresh start's and the relearning's
        bool freshStartTeaches;
        bool blocked;  // a file stands where the model is to be saved
    };
    const std::size_t learns = shortBudget().minimumSteps;
    for (const Case& c : {Case{"untrained model in use", true, learns, true, false},
                          Case{"fresh start too short to learn", false, 10, false, false},
                          Case{"fresh start that cannot be saved", true, learns, true, true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir copy;
        const std::string folder = copy.str() + "/model";
        if (c.untrainedInUse) {
            std::filesystem::create_directories(folder);
            // Calibrated as if it had learnt, and ready: 60 corrections, relearnt with none.
            writeModelFile(folder, {1.0, 5.0, 1.0, 0.5, 60.0, 1.0, 0.0});
        } else {
            copy.write("model/case-model.pt",
                       files::readWholeFile(modelFolder() + "/case-model.pt"));
        }
        TrainingBudget budget = shortBudget();
        budget.minimumSteps = c.freshSteps;
        auto engine = makeEngine(budget);
        ASSERT_TRUE(engine->loadModel(folder, "fixture").advises);
        const double before = proposedRight(*engine, *samples_);
        const std::string savedTo = c.blocked ? copy.write("blocked", std::string()) : folder;
        const TrainingReport report =
            engine->relearn(training, savedTo, "fixture", [](double) { return true; });
        ASSERT_TRUE(report.ready) << trainingProblemName(report.failure.problem);
        // Saved or not, a fresh start in use is one the window must judge the samples with again.
        EXPECT_EQ(report.freshStart, c.freshStartTeaches);
        EXPECT_EQ(report.failure.problem,
                  c.blocked ? TrainingProblem::cannotCreateFolder : TrainingProblem::none);
        const double after = proposedRight(*engine, *samples_);
        if (c.freshStartTeaches) {
            EXPECT_LT(before, 0.75);
            EXPECT_GE(after, 0.75);
        } else {
            EXPECT_GE(after, 0.75);  // the model in use stays, or a relearnt one as good
        }
        if (c.blocked) {
            continue;
        }
        // What is in use is what a restart finds.
        auto restarted = makeEngine(budget);
        ASSERT_TRUE(restarted->loadModel(folder, "fixture").advises);
        EXPECT_DOUBLE_EQ(proposedRight(*restarted, *samples_), after);
    }
}

TEST_F(TrainedEngineTest, AdvisesNothingItCannotRead) {
    const files::Bytes picture = files::readWholeFile(samples_->back().path);
    for (const char* label : {"", "a-b", "ab_c", "o\xc3\xa9", "abcdefghijklmnopq"}) {
        EXPECT_FALSE(engine_->advise(picture, label).has_value()) << label;
    }
    const files::Bytes notAPicture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'};
    EXPECT_FALSE(engine_->advise(notAPicture, "oxs").has_value());
    // Digits are advised as they are, and sure.
    const std::optional<Advice> advice = engine_->advise(picture, "o7x");
    ASSERT_TRUE(advice.has_value());
    EXPECT_EQ(advice->proposedLabel[1], '7');
    EXPECT_FALSE(advice->letters[1].letter);
    EXPECT_TRUE(advice->letters[1].sure);
}

TEST(TrainingTest, StopsWhenAskedAndLeavesNoModel) {
    const std::vector<FixtureSample> samples = fixture();
    struct Case {
        const char* when;
        double stopAt;  // the first fraction of progress answered with "stop"
    };
    // A stop needs no trained model: a run of a few steps, each a small part of the progress.
    TrainingBudget briefly = shortBudget();
    briefly.minimumSteps = 50;
    for (const Case& c : {Case{"while reading the pictures", 0.05}, Case{"while training", 0.5}}) {
        SCOPED_TRACE(c.when);
        test::TempDir folder;
        auto engine = makeEngine(briefly);
        double last = 0;
        int callsAfterStop = 0;
        const TrainingReport report = engine->train(
            trainingSamples(samples), folder.str() + "/model", "fixture", [&](double fraction) {
                EXPECT_GE(fraction, last);  // progress only grows
                last = fraction;
                callsAfterStop += fraction >= c.stopAt ? 1 : 0;
                return fraction < c.stopAt;
            });
        EXPECT_TRUE(report.stopped);
        EXPECT_FALSE(report.ready);
        EXPECT_EQ(callsAfterStop, 1);
        EXPECT_LT(last, c.stopAt + 0.05);
        EXPECT_FALSE(files::pathExists(folder.str() + "/model/case-model.pt"));
        EXPECT_FALSE(engine->advise(files::readWholeFile(samples.back().path), "oxs").has_value());
    }
}

// Names that mix cases, few or no corrections: the names teach case when they are mostly right
// (and calibrate it, so that the few corrections all train); names whose case is a coin toss
// teach nothing, and then nothing may pass for sure.
TEST(TrainingTest, NamesTeachCaseOnlyAsFarAsThePicturesBearThemOut) {
    const std::vector<FixtureSample> samples = fixture();
    struct Case {
        const char* names;
        std::size_t flipEvery;  // one letter in this many has the other case in its name
        std::size_t settled;    // the first samples, settled with their true case
    };
    for (const Case& c : {Case{"mostly right", 15, 20}, Case{"a coin toss", 2, 0}}) {
        SCOPED_TRACE(c.names);
        std::vector<TrainingSample> training;
        std::vector<std::string> names;
        std::size_t letter = 0;
        for (const FixtureSample& sample : samples) {
            std::string name = sample.truth;
            for (char& ch : name) {
                if (++letter % c.flipEvery == 0) {
                    ch = static_cast<char>(ch ^ 0x20);
                }
            }
            names.push_back(name);
            training.push_back(
                {sample.path, name,
                 training.size() < c.settled ? std::optional(sample.truth) : std::nullopt});
        }
        test::TempDir folder;
        auto engine = makeEngine(shortBudget());
        const TrainingReport report = engine->train(training, folder.str() + "/model", "fixture",
                                                    [](double) { return true; });
        ASSERT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
        EXPECT_GT(report.nameReliability, 0.5);  // the names mix cases: trusted at first
        EXPECT_EQ(report.settled, c.settled);
        EXPECT_EQ(report.heldOut, 0U);
        std::size_t total = 0;
        std::size_t right = 0;
        std::size_t sure = 0;
        std::size_t wrongNames = 0;
        std::size_t wrongNamesMended = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto advice = engine->advise(files::readWholeFile(samples[i].path), names[i]);
            if (!advice) {
                continue;
            }
            for (std::size_t k = 0; k < names[i].size(); ++k) {
                ++total;
                right += advice->proposedLabel[k] == samples[i].truth[k] ? 1 : 0;
                sure += advice->letters[k].sure ? 1 : 0;
                if (names[i][k] != samples[i].truth[k]) {
                    ++wrongNames;
                    wrongNamesMended += advice->proposedLabel[k] == samples[i].truth[k] ? 1 : 0;
                }
            }
        }
        if (c.flipEvery == 2) {
            EXPECT_EQ(sure, 0U);
            continue;
        }
        ASSERT_TRUE(report.ready);
        EXPECT_GT(static_cast<double>(right) / static_cast<double>(total), 0.95);
        EXPECT_GE(2 * wrongNamesMended, wrongNames) << wrongNamesMended << " of " << wrongNames;
    }
}

// A model that cannot be kept says why: what failed, where, and what the system said.
TEST(TrainingTest, SaysWhyTheModelCouldNotBeKept) {
    const std::vector<FixtureSample> samples = fixture();
    std::vector<TrainingSample> training = trainingSamples(samples);
    training.resize(4);
    TrainingBudget oneStep = shortBudget();
    oneStep.minimumSteps = 1;
    struct Case {
        const char* what;
        std::string blocked;  // made a file, or a folder when it names the model file
        std::string modelFolder;
        TrainingFailure failure;
    };
    test::TempDir folder;
    const std::string root = folder.str();
    for (const Case& c : {
             Case{"a file where the model folder goes",
                  root + "/a",
                  root + "/a",
                  {TrainingProblem::cannotCreateFolder, root + "/a", ENOTDIR}},
             Case{"a file where a folder above it goes",
                  root + "/b",
                  root + "/b/model",
                  {TrainingProblem::cannotCreateFolder, root + "/b/model", ENOTDIR}},
             Case{"a folder where the model file goes",
                  root + "/c/case-model.pt",
                  root + "/c",
                  {TrainingProblem::cannotSave, root + "/c/case-model.pt", EISDIR}},
         }) {
        SCOPED_TRACE(c.what);
        if (c.blocked.ends_with(".pt")) {
            ASSERT_EQ(files::makeDirectories(c.blocked), 0);
        } else {
            ASSERT_TRUE(files::writeWholeFile(c.blocked, std::string("kept")));
        }
        const TrainingReport report = makeEngine(oneStep)->train(training, c.modelFolder, "fixture",
                                                                 [](double) { return true; });
        EXPECT_EQ(report.failure.problem, c.failure.problem);
        EXPECT_EQ(report.failure.path, c.failure.path);
        EXPECT_EQ(report.failure.errorNumber, c.failure.errorNumber);
        EXPECT_EQ(files::isDirectory(c.blocked), c.blocked.ends_with(".pt"));
    }
}

// Corrections whose case follows nothing in the pictures teach none: the model reads the
// held-out ones no better than a coin toss and proposes nothing, rather than noise that a quick
// → would save.
TEST(TrainingTest, ProposesNothingWhileItReadsTheHeldOutCorrectionsNoBetterThanChance) {
    const std::vector<FixtureSample> samples = fixture();
    std::mt19937 random(7);
    std::vector<TrainingSample> training = trainingSamples(samples);
    for (TrainingSample& sample : training) {
        if (sample.settledLabel) {
            for (char& c : *sample.settledLabel) {
                c = static_cast<char>(random() % 2 == 0 ? std::toupper(c) : std::tolower(c));
            }
        }
    }
    test::TempDir folder;
    auto engine = makeEngine(shortBudget());
    double last = 0;
    const TrainingReport report =
        engine->train(training, folder.str() + "/model", "fixture", [&](double fraction) {
            EXPECT_GE(fraction, last);  // the second start does not send the bar back
            last = fraction;
            return true;
        });
    ASSERT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
    EXPECT_EQ(report.settled, kSettled);
    EXPECT_FALSE(report.ready);
    // A first network that learnt no case gets a second start before the user is left waiting.
    EXPECT_TRUE(report.retried);
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_FALSE(report.relearnWorthwhile);
    EXPECT_FALSE(
        engine->advise(files::readWholeFile(samples.back().path), samples.back().name).has_value());
    // Kept, for the next training to start from, but a restart must not take it for advice.
    EXPECT_FALSE(makeEngine(shortBudget())->loadModel(folder.str() + "/model", "fixture").advises);
}

// One seed, one thread: two runs make the same model file, so a proposal never depends on the
// run. Any number of steps shows it, each drawing its samples, warps and weights from the seed.
TEST(TrainingTest, TheSameSeedMakesTheSameModel) {
    const std::vector<FixtureSample> samples = fixture();
    TrainingBudget briefly = shortBudget();
    briefly.minimumSteps = 40;
    std::vector<files::Bytes> runs;
    for (int run = 0; run < 2; ++run) {
        test::TempDir folder;
        const TrainingReport report =
            makeEngine(briefly)->train(trainingSamples(samples), folder.str() + "/model", "fixture",
                                       [](double) { return true; });
        ASSERT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
        runs.push_back(files::readWholeFile(folder.str() + "/model/case-model.pt"));
    }
    ASSERT_FALSE(runs[0].empty());
    EXPECT_EQ(runs[0], runs[1]);
}

// Sure proposals saved unseen teach, but count as no correction and never calibrate "sure": the
// model would be calibrated on its own sure answers.
TEST(TrainingTest, AcceptedSamplesAreNeitherCountedNorHeldOut) {
    const std::vector<FixtureSample> samples = fixture();
    std::vector<TrainingSample> training = trainingSamples(samples);
    constexpr std::size_t kAccepted = 20;
    for (std::size_t i = kSettled - kAccepted; i < kSettled; ++i) {
        training[i].accepted = true;
    }
    TrainingBudget oneStep = shortBudget();
    oneStep.minimumSteps = 1;
    test::TempDir folder;
    const TrainingReport report = makeEngine(oneStep)->train(
        training, folder.str() + "/model", "fixture", [](double) { return true; });
    ASSERT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
    EXPECT_EQ(report.samples, samples.size());
    EXPECT_EQ(report.settled, kSettled - kAccepted);
    EXPECT_EQ(report.accepted, kAccepted);
    EXPECT_EQ(report.heldOut, (kSettled - kAccepted) / 5);
}

}  // namespace
}  // namespace sorvane::assist
