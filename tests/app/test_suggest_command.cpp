// `sorvane suggest` in this process, with a stand-in engine whose answers follow the label.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <variant>

#include "app/suggest_command.h"
#include "labelling/session_fixture.h"
#include "labelling/stand_in_advisor.h"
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
        run.write("in/cd_3.png", sources[2]);
        run.write("run/samples_new/cD_" + md5Hex(sources[2]) + ".bmp", std::string("BM"));
    }
    int suggest(bool acceptSure, assist::Advisor* advisor) {
        return runSuggest({run.str() + "/in", runDirectory, acceptSure}, advisor, out, err);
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
    engine.error = "cannot save the model: No space left on device";
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    EXPECT_NE(err.str().find("sorvane: " + engine.error + "\n"), std::string::npos) << err.str();
    EXPECT_NE(out.str().find("/in/ab_1.png\tab\tAb\t0.9900\n"), std::string::npos) << out.str();
}

TEST_F(SuggestCommand, AcceptSureSavesExactlyTheSureOnes) {
    ASSERT_EQ(suggest(true, &engine), 0) << err.str();
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(outputs(), (std::vector<std::string>{"Ab_" + md5Hex(sources[0]) + ".bmp",
                                                   "cD_" + md5Hex(sources[2]) + ".bmp"}));
}

TEST_F(SuggestCommand, SaysWhyItCannotRun) {
    EXPECT_EQ(suggest(false, nullptr), 1);
    EXPECT_NE(err.str().find("not installed"), std::string::npos);
    err.str("");
    EXPECT_EQ(runSuggest({run.str() + "/nowhere", run.str() + "/run", false}, &engine, out, err),
              1);
    const std::string said = err.str();
    EXPECT_NE(said.find("No such file or directory"), std::string::npos);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);  // one line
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
    for (const char* folder : {"run/", "run/samples_new/", "run/model/"}) {
        run.write(folder + dead, std::string("half"));
    }
    run.write("run/model/" + live, std::string("being written"));
    ASSERT_EQ(suggest(false, &engine), 0) << err.str();
    for (const char* folder : {"run/", "run/samples_new/", "run/model/"}) {
        EXPECT_FALSE(fs::exists(run.path() / (folder + dead))) << folder;
    }
    EXPECT_TRUE(fs::exists(run.path() / ("run/model/" + live)));
}

}  // namespace
}  // namespace sorvane
