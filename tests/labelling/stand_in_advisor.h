// A stand-in for the suggestion engine whose answers follow the label, so every proposal is known
// in advance.
#pragma once

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assist/advisor.h"
#include "platform/characters.h"
#include "platform/files.h"

namespace sorvane::test {

// Proposes an upper-case first letter; not sure of a "q" until another model is in use after
// relearning; reads "zz" as "zz8". Says relearning is worthwhile when told to, and relearns as
// told; makes no model, or fails with `error`, or refuses a model file it finds, when told to. Its
// model is a file that holds the set's identity, saved by a training that made one without an
// error. Waits, when told to, in a phase of the work, so a test can act at that moment.
class StandInAdvisor : public assist::Advisor {
public:
    static constexpr const char* kModelFile = "/stand-in-model";

    assist::ModelLoad loadModel(const std::string& modelFolder,
                                const std::string& setIdentity) override {
        const auto read = files::readFile(modelFolder + kModelFile);
        if (read.ok() && refuses != assist::ModelFileProblem::none) {
            const std::string aside = modelFolder + kModelFile + ".refused";
            std::rename((modelFolder + kModelFile).c_str(), aside.c_str());
            return {false, refuses, aside};
        }
        const bool fits = makesModel && read.ok() &&
                          std::string(read.bytes.begin(), read.bytes.end()) == setIdentity;
        loadedModels += fits;
        assist::ModelLoad load;
        load.advises = fits;
        return load;
    }
    assist::TrainingReport train(const std::vector<assist::TrainingSample>& samples,
                                 const std::string& modelFolder, const std::string& setIdentity,
                                 const std::function<bool(double)>& progress) override {
        ++trainings;
        waitIn(Phase::Training, progress);
        {
            const std::lock_guard lock(mutex);
            lastSamples = samples;
        }
        assist::TrainingReport report;
        for (const auto& sample : samples) {
            report.settled += sample.settledLabel && !sample.accepted;  // as the engine counts
        }
        report.ready = progress(0.5) && progress(1.0) && makesModel;
        report.relearnWorthwhile = report.ready && relearnWorthwhile;
        report.failure = failure;
        if (report.ready && !failure) {
            files::makeDirectories(modelFolder);
            files::replaceFile(modelFolder + kModelFile,
                               files::Bytes(setIdentity.begin(), setIdentity.end()));
        }
        return report;
    }
    assist::TrainingReport relearn(const std::vector<assist::TrainingSample>&, const std::string&,
                                   const std::string&,
                                   const std::function<bool(double)>& progress) override {
        ++relearnings;
        waitIn(Phase::Relearning, progress);
        assist::TrainingReport report;
        report.ready = true;
        const bool ran = progress(0.5) && progress(1.0);
        report.relearnt = ran && relearning == Relearning::Relearnt;
        report.freshStart = ran && relearning == Relearning::FromAFreshStartThatStays;
        relearnt = relearnt || report.changedModel();
        report.failure = relearnFailure;
        return report;
    }
    std::optional<assist::Advice> advise(std::span<const std::uint8_t>,
                                         const std::string& nameLabel) const override {
        if (!makesModel || nameLabel.empty() || nameLabel.find('-') != std::string::npos) {
            return std::nullopt;
        }
        if (holdIn == Phase::Judging && std::this_thread::get_id() != holder.load()) {
            held = Phase::Judging;
            while (holdIn == Phase::Judging) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        assist::Advice advice;
        advice.proposedLabel = nameLabel;
        advice.proposedLabel[0] = toUpper(nameLabel.substr(0, 1))[0];
        for (std::size_t i = 0; i < nameLabel.size(); ++i) {
            const bool letter = std::isalpha(static_cast<unsigned char>(nameLabel[i])) != 0;
            advice.letters.push_back(
                {letter, i == 0 ? 0.999 : 0.01, relearnt || nameLabel[i] != 'q'});
        }
        const auto given = labelProbabilities.find(nameLabel);
        advice.labelProbability = given != labelProbabilities.end() ? given->second
                                  : advice.doubtful()               ? 0.6
                                                                    : 0.99;
        if (nameLabel == "zz") {
            advice.reading = "zz8";
        }
        return advice;
    }

    // The phases a worker can be held in: training and relearning until released or stopped,
    // judging (advice asked off the holder's thread) until released.
    enum class Phase { None, Training, Judging, Relearning };
    void hold(Phase phase) {
        held = Phase::None;
        holder = std::this_thread::get_id();
        holdIn = phase;
    }
    void release() { holdIn = Phase::None; }

    std::atomic<int> trainings = 0;
    std::atomic<int> loadedModels = 0;  // the models that fitted their set when loaded
    std::atomic<Phase> holdIn = Phase::None;
    mutable std::atomic<Phase> held = Phase::None;  // the phase a worker waited in last
    std::atomic<std::thread::id> holder;
    std::atomic<bool> relearnWorthwhile = false;
    std::atomic<int> relearnings = 0;
    std::atomic<bool> relearnt = false;
    enum class Relearning { Relearnt, FromAFreshStartThatStays, ModelInUseStays };
    std::atomic<Relearning> relearning = Relearning::Relearnt;
    // Set before a load, read by the worker it starts.
    bool makesModel = true;
    assist::ModelFileProblem refuses = assist::ModelFileProblem::none;  // a model file found
    // The probability that the proposal is right, by name label, in place of 0.6 for a doubtful
    // one and 0.99 for a sure one.
    std::map<std::string, double> labelProbabilities;
    assist::TrainingFailure failure;
    assist::TrainingFailure relearnFailure;
    std::mutex mutex;
    std::vector<assist::TrainingSample> lastSamples;

private:
    void waitIn(Phase phase, const std::function<bool(double)>& progress) {
        if (holdIn != phase) {
            return;
        }
        held = phase;
        while (holdIn == phase && progress(0.25)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

}  // namespace sorvane::test
