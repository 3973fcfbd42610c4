// A stand-in for the suggestion engine whose answers follow the label, so every proposal is known
// in advance.
#pragma once

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "assist/advisor.h"
#include "platform/characters.h"

namespace sorvane::test {

// Proposes an upper-case first letter; not sure of a "q" until another model is in use after
// relearning; reads "zz" as "zz8". Says relearning is worthwhile when told to, and relearns as
// told; makes no model, or fails with `error`, when told to.
class StandInAdvisor : public assist::Advisor {
public:
    bool loadModel(const std::string&, const std::string&) override { return false; }
    assist::TrainingReport train(const std::vector<assist::TrainingSample>& samples,
                                 const std::string&, const std::string&,
                                 const std::function<bool(double)>& progress) override {
        ++trainings;
        {
            const std::lock_guard lock(mutex);
            lastSamples = samples;
        }
        assist::TrainingReport report;
        for (const auto& sample : samples) {
            report.settled += sample.settledLabel.has_value();
        }
        report.ready = progress(0.5) && progress(1.0) && makesModel;
        report.relearnWorthwhile = report.ready && relearnWorthwhile;
        report.error = error;
        return report;
    }
    assist::TrainingReport relearn(const std::vector<assist::TrainingSample>&, const std::string&,
                                   const std::string&,
                                   const std::function<bool(double)>& progress) override {
        ++relearnings;
        assist::TrainingReport report;
        report.ready = true;
        const bool ran = progress(0.5) && progress(1.0);
        report.relearnt = ran && relearning == Relearning::Relearnt;
        report.freshStart = ran && relearning == Relearning::FromAFreshStartThatStays;
        relearnt = relearnt || report.changedModel();
        report.error = relearnError;
        return report;
    }
    std::optional<assist::Advice> advise(std::span<const std::uint8_t>,
                                         const std::string& nameLabel) const override {
        if (!makesModel || nameLabel.empty() || nameLabel.find('-') != std::string::npos) {
            return std::nullopt;
        }
        assist::Advice advice;
        advice.proposedLabel = nameLabel;
        advice.proposedLabel[0] = toUpper(nameLabel.substr(0, 1))[0];
        for (std::size_t i = 0; i < nameLabel.size(); ++i) {
            const bool letter = std::isalpha(static_cast<unsigned char>(nameLabel[i])) != 0;
            advice.letters.push_back(
                {letter, i == 0 ? 0.999 : 0.01, relearnt || nameLabel[i] != 'q'});
        }
        advice.labelProbability = advice.doubtful() ? 0.6 : 0.99;
        if (nameLabel == "zz") {
            advice.reading = "zz8";
        }
        return advice;
    }

    std::atomic<int> trainings = 0;
    std::atomic<bool> relearnWorthwhile = false;
    std::atomic<int> relearnings = 0;
    std::atomic<bool> relearnt = false;
    enum class Relearning { Relearnt, FromAFreshStartThatStays, ModelInUseStays };
    std::atomic<Relearning> relearning = Relearning::Relearnt;
    // Set before a load, read by the worker it starts.
    bool makesModel = true;
    std::string error;
    std::string relearnError;
    std::mutex mutex;
    std::vector<assist::TrainingSample> lastSamples;
};

}  // namespace sorvane::test
