// The base network every set starts from: in use before any correction, fine-tuned from, named in
// the models that descend from it, and the one shipped reads case it was never shown here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assist/engine.h"
#include "assist/model_file.h"
#include "assist/network.h"
#include "fixture.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace sorvane::assist {
namespace {

// A base of untrained weights under `name`.
std::string writeBase(const test::TempDir& dir, const std::string& name) {
    ModelFile base;
    base.base = name;
    base.identity = "base " + name;
    base.calibration = Calibration::unvouched();
    base.ready = true;
    const std::string path = dir.str() + "/" + kBaseFileName;
    EXPECT_TRUE(files::writeWholeFile(path, modelFileBytes(base)));
    return path;
}

// A few steps at most: the tests look at where training starts, not where it gets.
TrainingBudget fewSteps() {
    return stepsOnly(2);
}

// The largest change of any weight: a step of Adam moves each by about its learning rate.
double distance(CaseNet& a, CaseNet& b) {
    double largest = 0;
    const auto pa = a->parameters();
    const auto pb = b->parameters();
    for (std::size_t i = 0; i < pa.size(); ++i) {
        largest = std::max(largest, (pa[i] - pb[i]).abs().max().item<double>());
    }
    return largest;
}

TEST(BaseNetworkTest, ASetWithoutAModelProposesFromTheBaseWithNothingSure) {
    const test::TempDir dir;
    const auto engine = makeEngine(fewSteps(), writeBase(dir, "test-base"));
    const ModelLoad load = engine->loadModel(dir.str() + "/set", "fixture");
    EXPECT_TRUE(load.advises);
    EXPECT_TRUE(load.fromBase);
    const FixtureSample sample = fixture().front();
    const std::optional<Advice> advice =
        engine->advise(files::readWholeFile(sample.path), sample.name);
    ASSERT_TRUE(advice);
    EXPECT_EQ(advice->letters.size(), sample.name.size());
    for (const LetterAdvice& letter : advice->letters) {
        EXPECT_FALSE(letter.sure);  // nothing of this set vouches for the base yet
    }

    // Without a base, nothing is proposed before corrections, as ever.
    const auto bare = makeEngine(fewSteps());
    EXPECT_FALSE(bare->loadModel(dir.str() + "/set", "fixture").advises);
    EXPECT_FALSE(bare->advise(files::readWholeFile(sample.path), sample.name));
}

TEST(BaseNetworkTest, TheFirstTrainingFineTunesTheBaseAndTheModelNamesIt) {
    const test::TempDir dir;
    const std::string basePath = writeBase(dir, "test-base");
    // A start from the base trains as briefly as a refresh, not as long as a start from random
    // weights: every step is one call of the progress.
    TrainingBudget budget = fewSteps();
    budget.minimumSteps = 1000;
    const auto engine = makeEngine(budget, basePath);
    const std::string folder = dir.str() + "/set";
    engine->loadModel(folder, "fixture");
    std::vector<TrainingSample> samples;
    for (const FixtureSample& drawn : fixture()) {
        samples.push_back({drawn.path, drawn.name, std::nullopt});  // no correction at all
    }
    std::size_t calls = 0;
    const TrainingReport report = engine->train(samples, folder, "fixture", [&](double) {
        ++calls;
        return true;
    });
    EXPECT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
    EXPECT_TRUE(report.ready);
    EXPECT_TRUE(report.fineTuned);
    EXPECT_LT(calls, budget.minimumSteps / 4);

    ModelFileRead saved = readModelFile(folder + "/" + kModelFileName);
    ASSERT_TRUE(saved.model);
    EXPECT_EQ(saved.model->base, "test-base");
    EXPECT_TRUE(saved.model->ready);
    // Two steps from the base's weights stay near them; another start is far away.
    ModelFileRead base = readModelFile(basePath);
    ASSERT_TRUE(base.model);
    CaseNet elsewhere;
    EXPECT_LT(distance(saved.model->net, base.model->net),
              distance(elsewhere, base.model->net) / 10);
}

TEST(BaseNetworkTest, AModelOfAnotherBaseIsRefusedByName) {
    const test::TempDir dir;
    const std::string folder = dir.str() + "/set";
    ASSERT_EQ(files::makeDirectories(folder), 0);
    const auto writeModel = [&](const std::string& base) {
        ModelFile model;
        model.identity = "fixture";
        model.base = base;
        model.ready = true;
        model.settled = 60;
        ASSERT_TRUE(files::writeWholeFile(folder + "/" + kModelFileName, modelFileBytes(model)));
    };
    const struct {
        const char* desc;
        std::string modelBase;
        bool baseInstalled;
        ModelFileProblem problem;
    } cases[] = {
        {"of the base installed", "test-base", true, ModelFileProblem::none},
        {"of another base", "zoo-0", true, ModelFileProblem::otherBase},
        {"from random weights", kNoBase, true, ModelFileProblem::none},
        {"of a base, none installed", "zoo-0", false, ModelFileProblem::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        writeModel(c.modelBase);
        const auto engine =
            makeEngine(fewSteps(), c.baseInstalled ? writeBase(dir, "test-base") : "");
        const ModelLoad load = engine->loadModel(folder, "fixture");
        EXPECT_EQ(load.problem, c.problem);
        EXPECT_TRUE(load.advises);  // its own model, or the base in its place
        EXPECT_EQ(load.fromBase, c.problem != ModelFileProblem::none);
        if (c.problem != ModelFileProblem::none) {
            EXPECT_EQ(load.setAsideAs, folder + "/" + kModelFileName + ".refused-other-base");
            EXPECT_TRUE(files::pathExists(load.setAsideAs));
            std::filesystem::remove(load.setAsideAs);
        }
    }
}

#ifdef SORVANE_SHIPPED_BASE
// The base network the package ships reads the case of the fixture's letters, which it was
// never trained on, well above a coin toss, before any correction.
TEST(BaseNetworkTest, TheShippedBaseReadsCaseBeforeAnyCorrection) {
    const auto engine = makeEngine(fewSteps(), SORVANE_SHIPPED_BASE);
    const test::TempDir dir;
    ASSERT_TRUE(engine->loadModel(dir.str(), "fixture").fromBase);
    std::size_t right = 0;
    std::size_t letters = 0;
    for (const FixtureSample& sample : fixture()) {
        const std::optional<Advice> advice =
            engine->advise(files::readWholeFile(sample.path), sample.name);
        ASSERT_TRUE(advice);
        for (std::size_t c = 0; c < sample.truth.size(); ++c) {
            right += advice->proposedLabel[c] == sample.truth[c];
            ++letters;
        }
    }
    EXPECT_GT(static_cast<double>(right) / static_cast<double>(letters), 0.7);
}
#endif

}  // namespace
}  // namespace sorvane::assist
