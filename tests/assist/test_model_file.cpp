// The model file: its named fields, and the checks a file passes before the engine believes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "assist/engine.h"
#include "assist/model_file.h"
#include "fixture.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace sorvane::assist {
namespace {

// A model as an untrained network makes it, for the fixture's set.
ModelFile untrainedModel() {
    ModelFile model;
    model.identity = "fixture";
    model.calibration = {1.5, 4.0, true};
    model.reliability = 0.5;
    model.settled = 60;
    model.ready = true;
    model.relearntWith = 30;
    return model;
}

TEST(ModelFileTest, KeepsEveryFieldByName) {
    ModelFile model = untrainedModel();
    model.base = "a base";
    const ModelFileRead read = parseModelFile(modelFileBytes(model));
    ASSERT_TRUE(read.model.has_value()) << problemName(read.problem) << ": " << read.detail;
    const ModelFile& back = *read.model;
    EXPECT_EQ(back.format, kModelFormat);
    EXPECT_EQ(back.shape, networkShape());
    EXPECT_EQ(back.identity, "fixture");
    EXPECT_EQ(back.base, "a base");
    EXPECT_EQ(back.calibration.temperature, 1.5);
    EXPECT_EQ(back.calibration.sureLogOdds, 4.0);
    EXPECT_TRUE(back.calibration.fitted);
    EXPECT_EQ(back.reliability, 0.5);
    EXPECT_EQ(back.settled, 60U);
    EXPECT_TRUE(back.ready);
    EXPECT_EQ(back.relearntWith, 30U);
    const auto weights = model.net->named_parameters();
    for (const auto& item : back.net->named_parameters()) {
        EXPECT_TRUE(torch::equal(item.value(), weights[item.key()])) << item.key();
    }
    // A network trained from random weights says so.
    EXPECT_EQ(ModelFile{}.base, "none");

    // The breadth of the network is told by its weights.
    model.net = CaseNet(12);
    const ModelFileRead narrow = parseModelFile(modelFileBytes(model));
    ASSERT_TRUE(narrow.model.has_value()) << narrow.detail;
    EXPECT_EQ(narrow.model->net->channels(), 12);
    EXPECT_EQ(back.net->channels(), kNetworkChannels);
}

// The fixture's first samples, settled: enough for a training of one step.
std::vector<TrainingSample> fewSamples() {
    std::vector<TrainingSample> samples;
    for (const FixtureSample& sample : fixture()) {
        if (samples.size() == 4) {
            break;
        }
        samples.push_back({sample.path, sample.name, sample.truth});
    }
    return samples;
}

TrainingBudget oneStep() {
    TrainingBudget budget = stepsOnly(1);
    budget.networkChannels = 12;
    return budget;
}

// Each file that must not be believed is refused with one line on stderr, and set aside under a
// name that says why; one of a newer format stays where it is. The next run then trains from
// scratch, and never writes over what was refused.
TEST(ModelFileTest, RefusesAFileThatFailsItsChecksAndTrainsFromScratch) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> write;
        ModelFileProblem problem;
    };
    const auto written = [](const std::function<void(ModelFile&)>& change) {
        return [change](const std::string& path) {
            ModelFile model = untrainedModel();
            change(model);
            ASSERT_TRUE(files::writeWholeFile(path, modelFileBytes(model)));
        };
    };
    const auto changedBytes = [](const std::function<void(files::Bytes&)>& change) {
        return [change](const std::string& path) {
            files::Bytes bytes = modelFileBytes(untrainedModel());
            change(bytes);
            ASSERT_TRUE(files::writeWholeFile(path, bytes));
        };
    };
    const Case cases[] = {
        {"a NaN weight", written([](ModelFile& m) {
             torch::NoGradGuard noGrad;
             m.net->named_parameters()["blind.weight"][3][7] =
                 std::numeric_limits<float>::quiet_NaN();
         }),
         ModelFileProblem::notFinite},
        {"an infinite calibration",
         written([](ModelFile& m) { m.calibration.sureLogOdds = INFINITY; }),
         ModelFileProblem::notFinite},
        // The weights fill most of the file: its middle is one of them.
        {"a flipped byte", changedBytes([](files::Bytes& b) { b[b.size() / 2] ^= 0x10; }),
         ModelFileProblem::damaged},
        {"cut short", changedBytes([](files::Bytes& b) { b.resize(b.size() - 100); }),
         ModelFileProblem::damaged},
        {"not an archive", changedBytes([](files::Bytes& b) { b.assign(300, 'x'); }),
         ModelFileProblem::damaged},
        // A 64-bit end locator whose record would lie past the end of a file this short.
        {"a 64-bit end past a short file", changedBytes([](files::Bytes& b) {
             b.assign(42, 0);
             const std::uint8_t locator[] = {0x50, 0x4b, 0x06, 0x07};
             const std::uint8_t end[] = {0x50, 0x4b, 0x05, 0x06};
             std::copy(std::begin(locator), std::end(locator), b.begin());
             std::copy(std::begin(end), std::end(end), b.begin() + 20);
             b[30] = b[31] = 0xFF;  // the entries are counted in the 64-bit record
             // which the locator puts inside the end record, 20 bytes short of its own length.
             b[8] = 22;
             const std::uint8_t end64[] = {0x50, 0x4b, 0x06, 0x06};
             std::copy(std::begin(end64), std::end(end64), b.begin() + 22);
         }),
         ModelFileProblem::damaged},
        {"an earlier format", written([](ModelFile& m) { m.format = 2; }),
         ModelFileProblem::notAModel},
        {"a newer format", written([](ModelFile& m) { m.format = kModelFormat + 1; }),
         ModelFileProblem::newerFormat},
        {"pictures of another width", written([](ModelFile& m) { m.shape.width = 100; }),
         ModelFileProblem::otherShape},
        {"another alphabet", written([](ModelFile& m) { m.shape.alphabet.pop_back(); }),
         ModelFileProblem::otherShape},
        {"a network of a breadth no version builds",
         written([](ModelFile& m) { m.net = CaseNet(10); }), ModelFileProblem::otherShape},
        {"over 64 MB",
         [](const std::string& path) {
             ASSERT_TRUE(files::writeWholeFile(path, std::string("sparse")));
             std::filesystem::resize_file(path, std::uintmax_t{1} << 30);
         },
         ModelFileProblem::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir folder;
        const std::string modelFolder = folder.str() + "/model";
        const std::string path = modelFolder + "/case-model.pt";
        ASSERT_EQ(files::makeDirectories(modelFolder), 0);
        c.write(path);
        const files::Bytes before = files::readFilePrefix(path, 1 << 20).bytes;

        auto engine = makeEngine(oneStep());
        testing::internal::CaptureStderr();
        const ModelLoad load = engine->loadModel(modelFolder, "fixture");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(load.problem, c.problem);
        EXPECT_FALSE(load.advises);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(problemName(c.problem)), std::string::npos) << said;

        const bool kept = c.problem == ModelFileProblem::newerFormat;
        const std::string refused = kept ? path : setAsideName(path, c.problem);
        EXPECT_EQ(load.setAsideAs, kept ? "" : refused);
        EXPECT_EQ(files::readFilePrefix(refused, 1 << 20).bytes, before);

        const TrainingReport report =
            engine->train(fewSamples(), modelFolder, "fixture", [](double) { return true; });
        EXPECT_FALSE(report.fineTuned);
        EXPECT_EQ(report.samples, 4U);
        EXPECT_EQ(files::readFilePrefix(refused, 1 << 20).bytes, before);
        if (kept) {
            // Nothing overwrites it: this model stays in use unsaved, and says so.
            EXPECT_EQ(report.modelFileProblem, ModelFileProblem::newerFormat);
            EXPECT_EQ(report.failure.problem, TrainingProblem::newerModelFile);
            EXPECT_EQ(report.failure.path, path);
        } else {
            EXPECT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
            EXPECT_TRUE(readModelFile(path).model.has_value());
        }
    }
}

// A training that finds a refused file where it saves, without a load before it, sets it aside
// too; one set aside earlier for the same reason is not written over.
TEST(ModelFileTest, ATrainingSetsAsideWhatItWouldHaveWrittenOver) {
    test::TempDir folder;
    const std::string modelFolder = folder.str() + "/model";
    const std::string path = modelFolder + "/case-model.pt";
    const std::string earlier = setAsideName(path, ModelFileProblem::damaged);
    ASSERT_EQ(files::makeDirectories(modelFolder), 0);
    ASSERT_TRUE(files::writeWholeFile(earlier, std::string("an earlier one")));
    ASSERT_TRUE(files::writeWholeFile(path, std::string("not a model")));
    testing::internal::CaptureStderr();
    const TrainingReport report = makeEngine(oneStep())->train(fewSamples(), modelFolder, "fixture",
                                                               [](double) { return true; });
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(report.failure) << trainingProblemName(report.failure.problem);
    EXPECT_EQ(report.modelFileProblem, ModelFileProblem::damaged);
    EXPECT_EQ(report.modelFileSetAsideAs, earlier + ".2");
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(files::readWholeFile(earlier + ".2"),
              files::Bytes({'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'e', 'l'}));
    EXPECT_EQ(files::readWholeFile(earlier).size(), 14U);
    EXPECT_TRUE(readModelFile(path).model.has_value());
}

}  // namespace
}  // namespace sorvane::assist
