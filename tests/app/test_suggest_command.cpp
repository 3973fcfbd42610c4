// `sorvane suggest` in this process, with a stand-in engine whose answers follow the label.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <variant>

#include "app/suggest_command.h"
#include "labelling/session_fixture.h"
#include "labelling/stand_in_advisor.h"
#include "output/accepted_outputs.h"
#include "output/digest.h"
#include "platform/files.h"
#include "platform/run_lock.h"

namespace sorvane {
namespace {

namespace fs = std::filesystem;

class SuggestCommand : public testing::Test {
protected:
    void SetUp() override {
        sources = {test::samplePicture(1), test::samplePicture(2), test::samplePicture(3)};
        run.write("in/ab_1.png", sources[0]);
        run.write("in/bq_2.png", sources[1]);  // a letter the engine is not sure of
        run.write("in/Cd_3.png", sources[2]);  // names of mixed case may teach case
        run.write("run/samples_new/cD_" + md5Hex(sources[2]) + ".bmp", std::string("BM"));
    }
    int suggest(bool acceptSure, assist::Advisor* advisor) {
        return runSuggest({run.str() + "/in", runDirectory, acceptSure, {}}, advisor, out, err);
    }
    std::vector<std::string> outputs() const {
        return test::sortedNames(run.path() / "run/samples_new");
    }

    test::TempDir run;
    std::string runDirectory = run.str() + "/run";
    std::vector<test::Bytes> sources;
    test::StandInAdvisor engine;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(SuggestCommand, PrintsAProposalForEverySampleWithoutAnOutput) {
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    EXPECT_EQ(out.str(), run.str() + "/in/ab_1.png\tab\tAb\t0.9900\n" + run.str() +
                             "/in/bq_2.png\tbq\tBq\t0.6000\n");
    EXPECT_NE(err.str().find("learning 100%"), std::string::npos) << err.str();
    ASSERT_EQ(engine.lastSamples.size(), 3u);
    EXPECT_EQ(engine.lastSamples[2].settledLabel, "cD");  // learnt from the saved sample
    EXPECT_EQ(outputs().size(), 1u);                      // nothing written
    // The model is kept where the window looks for the set's own.
    EXPECT_TRUE(
        fs::exists(setModelFolder(run.str() + "/run/model", setIdentity(run.str() + "/in")) +
                   test::StandInAdvisor::kModelFile));
}

// A TAB, LF or backslash in a path or a label would break the line into other fields or lines.
TEST_F(SuggestCommand, EscapesItsFieldsAsTheTsvExportDoes) {
    run.write("in/new\nline/e\tf\\g_4.png", test::samplePicture(4));
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    const std::string printed = out.str();
    EXPECT_NE(printed.find(run.str() +
                           "/in/new\\nline/e\\tf\\\\g_4.png\te\\tf\\\\g\tE\\tf\\\\g\t0.9900\n"),
              std::string::npos)
        << printed;
    std::istringstream lines(printed);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
    }
    EXPECT_EQ(count, 3);
}

TEST_F(SuggestCommand, RelearnsBeforePrintingWhereTheEngineSaysItPays) {
    engine.relearnWorthwhile = true;
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    EXPECT_EQ(engine.relearnings, 1);
    EXPECT_NE(err.str().find("relearning 100%"), std::string::npos) << err.str();
    // The relearnt model is sure of the q too.
    EXPECT_NE(out.str().find("/in/bq_2.png\tbq\tBq\t0.9900\n"), std::string::npos) << out.str();
}

// A model that advises but could not be saved still proposes, and says so.
TEST_F(SuggestCommand, SaysWhenTheModelCouldNotBeKept) {
    engine.failure = {assist::TrainingProblem::cannotSave, "/m/case-model.pt", ENOSPC};
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    EXPECT_NE(err.str().find("sorvane: cannot save the model /m/case-model.pt: No space left on "
                             "device\n"),
              std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("/in/ab_1.png\tab\tAb\t0.9900\n"), std::string::npos) << out.str();
}

TEST_F(SuggestCommand, AcceptSureSavesExactlyTheSureOnes) {
    ASSERT_EQ(suggest(true, &engine), 0) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"Ab_" + md5Hex(sources[0]) + ".bmp",
                                                   "cD_" + md5Hex(sources[2]) + ".bmp"}));
    // Recorded as accepted unseen, the person's own output not: the next run learns so.
    const AcceptedOutputs record = AcceptedOutputs::read(runDirectory + "/accepted.txt");
    EXPECT_EQ(record.digests(), std::unordered_set<std::string>{md5Hex(sources[0])});
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    ASSERT_EQ(engine.lastSamples.size(), 3u);
    EXPECT_TRUE(engine.lastSamples[0].accepted);
    EXPECT_EQ(engine.lastSamples[0].settledLabel, "Ab");
    EXPECT_FALSE(engine.lastSamples[2].accepted);
}

// Each reason comes alone, on one line, and before anything is made in the run directory.
TEST_F(SuggestCommand, SaysWhyItCannotRunAndMakesNothing) {
    const std::string off = "the suggestion engine is turned off (SORVANE_ASSIST_LIBRARY is empty)";
    const struct {
        const char* desc;
        std::string folder;
        bool engine;
        std::string engineProblem;
        std::string reason;
    } cases[] = {
        {"no engine, no word why", run.str() + "/in", false, "", "is not installed"},
        {"the engine turned off", run.str() + "/in", false, off, off},
        {"no folder", run.str() + "/nowhere", true, "", "No such file or directory"},
        {"no folder and no engine", run.str() + "/nowhere", false, off, off},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        err.str("");
        const std::string unmade = run.str() + "/unmade";
        EXPECT_EQ(runSuggest({c.folder, unmade, false, c.engineProblem},
                             c.engine ? &engine : nullptr, out, err),
                  1);
        const std::string said = err.str();
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_FALSE(fs::exists(unmade));
    }
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(engine.trainings, 0);
}

// Where no model could advise, it says so at once instead of training first.
TEST_F(SuggestCommand, RefusesAtOnceWhenThereIsNothingToLearn) {
    const struct {
        const char* desc;
        std::vector<std::string> names;  // in a folder of their own, none saved
        const char* reason;
    } cases[] = {
        {"one sample", {"ab_1.png"}, "needs 50 samples whose case was settled (it has 0)"},
        {"names of one case", {"AB_1.png", "CD_2.png", "E7_3.png"}, "names of one case teach"},
        {"no samples", {}, "holds no samples"},
    };
    int seed = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        test::TempDir folder;
        fs::create_directories(folder.path());
        for (const std::string& name : c.names) {
            folder.write(name, test::samplePicture(++seed));
        }
        err.str("");
        EXPECT_EQ(runSuggest({folder.str(), runDirectory, false, {}}, &engine, out, err), 1);
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    }
    EXPECT_EQ(engine.trainings, 0);
    EXPECT_EQ(out.str(), "");
}

// A second window, or another suggest, holds the run directory: the message names which, and the
// holder keeps its record for the next refusal.
TEST_F(SuggestCommand, NamesWhatHoldsTheRunDirectory) {
    fs::create_directories(runDirectory);
    const auto window = RunLock::acquire(runDirectory, RunLockHolder::Window);
    ASSERT_TRUE(std::holds_alternative<RunLock>(window));
    for (int attempt = 0; attempt < 2; ++attempt) {
        err.str("");
        EXPECT_EQ(suggest(false, &engine), 1);
        EXPECT_EQ(err.str(), "sorvane: " + runDirectory + " is in use by process " +
                                 std::to_string(::getpid()) + " (a window of this tool)\n");
    }
    EXPECT_EQ(runDirectoryInUse("/r", {42, 0, RunLockHolder::Suggest}),
              "/r is in use by process 42 (sorvane suggest)");
    EXPECT_EQ(runDirectoryInUse("/r", {0, 0, RunLockHolder::Unknown}),
              "/r is in use by another process");
}

// Pictures it cannot read and labels it does not advise get a line each, and a count.
TEST_F(SuggestCommand, SaysWhichSamplesItCannotAdvise) {
    run.write("in/x-y_5.png", std::string("not a picture"));
    run.write("in/a-b_6.png", test::samplePicture(6));  // the stand-in takes no "-"
    {
        std::ofstream huge(run.path() / "in/zz_7.png", std::ios::binary);  // past the read limit
        huge.seekp(static_cast<std::streamoff>(files::kMaxFileBytes));
        huge.put('x');
    }
    for (const bool acceptSure : {false, true}) {
        SCOPED_TRACE(acceptSure);
        err.str("");
        ASSERT_EQ(suggest(acceptSure, &engine), 0) << err.str();
        const std::string said = err.str();
        for (const std::string& line :
             {"sorvane: " + run.str() +
                  "/in/a-b_6.png: no proposal: the engine does not advise "
                  "this label",
              "sorvane: " + run.str() +
                  "/in/x-y_5.png: no proposal: not a picture the tool can "
                  "read\n",
              "sorvane: " + run.str() +
                  "/in/zz_7.png: no proposal: cannot be read: File too "
                  "large\n",
              std::string("sorvane: 3 samples without a proposal: 1 unreadable, 1 not pictures, 1 "
                          "with labels it does not advise\n")}) {
            EXPECT_NE(said.find(line), std::string::npos) << line << "\nin\n" << said;
        }
    }
}

// A run directory inside the folder: its outputs and its model are never taken for samples, so a
// second run saves nothing more.
TEST_F(SuggestCommand, NeverTakesTheRunDirectorysOwnFoldersForSamples) {
    runDirectory = run.str() + "/in/run";
    run.write("in/run/samples_new/cD_" + md5Hex(sources[2]) + ".bmp", test::samplePicture(3));
    run.write("in/run/model/notes_1.png", test::samplePicture(8));
    run.write("in/run/samples/ef_9.png", test::samplePicture(9));  // a folder of samples
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(suggest(true, &engine), 0) << err.str();
        EXPECT_EQ(test::sortedNames(run.path() / "in/run/samples_new"),
                  (std::vector<std::string>{"Ab_" + md5Hex(sources[0]) + ".bmp",
                                            "Ef_" + md5Hex(test::samplePicture(9)) + ".bmp",
                                            "cD_" + md5Hex(sources[2]) + ".bmp"}));
    }
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    EXPECT_EQ(out.str().find("/in/run/samples_new/"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("/in/run/model/"), std::string::npos) << out.str();
}

// What killed writers left where it writes goes; a live writer's file stays.
TEST_F(SuggestCommand, RemovesDeadWritersTemporariesWhereItWrites) {
    const std::uint64_t start = files::processStartTime(::getpid()).value();
    const auto temporary = [&](std::uint64_t started) {
        return ".sorvane-" + std::to_string(::getpid()) + "-" + std::to_string(started) + "-0.tmp";
    };
    const std::string dead = temporary(start + 1);  // our pid, an earlier process's
    const std::string live = temporary(start);
    const std::string setModels =
        fs::path(setModelFolder(runDirectory + "/model", setIdentity(run.str() + "/in")))
            .lexically_relative(run.path())
            .string() +
        "/";
    const std::vector<std::string> folders = {"run/", "run/samples_new/", "run/model/", setModels};
    for (const std::string& folder : folders) {
        run.write(folder + dead, std::string("half"));
    }
    run.write("run/model/" + live, std::string("being written"));
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    for (const std::string& folder : folders) {
        EXPECT_FALSE(fs::exists(run.path() / (folder + dead))) << folder;
    }
    EXPECT_TRUE(fs::exists(run.path() / ("run/model/" + live)));
}

}  // namespace
}  // namespace sorvane
