// When the suggestion engine learns, relearns and judges: one plan that the window, `sorvane
// suggest` and the benchmark all follow, so that what is measured is what a person gets. The plan
// is told what happened and answers what to do next; it runs nothing itself, and knows no thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assist/advisor.h"

namespace sorvane {

// The engine learns again after this many new samples the person settled.
inline constexpr std::size_t kRetrainEvery = 50;

enum class LearningStep : std::uint8_t {
    Wait,     // nothing to do until the next event
    Train,    // train on the whole list: from scratch the first time, a refresh after
    Judge,    // judge every sample with the model in use
    Relearn,  // the proposals of the model in use teach a fresh network
};

// One round is Train, Judge, then Relearn where the training's report says it pays, and Judge
// again where the relearning changed the model. A round runs to its end: corrections settled
// meanwhile count toward the next one, which starts when the round ends if enough came in. A
// round starts at a load, after every kRetrainEvery new settled samples, and as soon as an engine
// that could not advise yet has the assist::kMinimumSettled it needs. A settled sample ends a
// judging that is due to be redone anyway, never a training or relearning.
class LearningPlan {
public:
    // The set's list is in place, at a load or a reload: learn from it, unless a round runs (it
    // judges the new list when it gets there).
    LearningStep loaded();
    // The model kept for the set was loaded, and `advises`.
    void modelLoaded(bool advises);
    // The person settled `added` more samples; `total` of the set are settled now.
    LearningStep settled(std::size_t added, std::size_t total);
    LearningStep trainingEnded(const assist::TrainingReport& report);
    LearningStep judged();
    LearningStep relearningEnded(const assist::TrainingReport& report);
    // The running step was stopped: the round is over, and whatever was learnt stays.
    void stopped();

    // The step under way, Wait when none.
    LearningStep running() const { return running_; }
    bool learning() const {
        return running_ == LearningStep::Train || running_ == LearningStep::Relearn;
    }

private:
    LearningStep begin(LearningStep step);
    // Enough was settled since the last training for another.
    bool due() const;
    // The round is over: the next one starts now if enough came in, or waits.
    LearningStep roundEnded();

    LearningStep running_ = LearningStep::Wait;
    std::size_t settledSinceTraining_ = 0;  // since the last training began
    std::size_t totalSettled_ = 0;
    std::optional<std::size_t> trainedWith_;  // settled samples of the last training that ended
    bool advises_ = false;                    // the model in use gives advice
    bool relearnDue_ = false;                 // the round's training said relearning pays
};

// What a round calls back: all on the thread that runs it.
struct LearningCallbacks {
    // The share done of the training or relearning under way; false stops it.
    std::function<bool(LearningStep, double)> progress = [](LearningStep, double) { return true; };
    // Judges every sample with the model now in use; false when it was stopped on the way.
    std::function<bool()> judge = [] { return true; };
    // False once the round must stop, checked after every step.
    std::function<bool()> keepGoing = [] { return true; };
    // A step ended and the plan was told: Train and Relearn with their report, Judge with none.
    std::function<void(LearningStep, const assist::TrainingReport*)> ended =
        [](LearningStep, const assist::TrainingReport*) {};
};

// What one round did.
struct LearningRound {
    bool finished = false;  // false: stopped on the way
    std::optional<assist::TrainingReport> trained;
    std::optional<assist::TrainingReport> relearnt;  // where a relearning ran to its end
    LearningStep next = LearningStep::Wait;          // the plan's word once the round is over
};

// Drives `advisor` through the round that `plan` has just begun (its answer was Train) on
// `samples`, telling `plan` each step's end and following its answers until the round is over.
LearningRound runLearningRound(assist::Advisor& advisor, LearningPlan& plan,
                               const std::vector<assist::TrainingSample>& samples,
                               const std::string& modelFolder, const std::string& setIdentity,
                               const LearningCallbacks& callbacks);

}  // namespace sorvane
