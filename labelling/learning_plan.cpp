#include "labelling/learning_plan.h"

namespace sorvane {

LearningStep LearningPlan::loaded() {
    return running_ == LearningStep::Wait ? begin(LearningStep::Train) : LearningStep::Wait;
}

void LearningPlan::modelLoaded(bool advises) {
    advises_ = advises_ || advises;
}

LearningStep LearningPlan::settled(std::size_t added, std::size_t total) {
    settledSinceTraining_ += added;
    totalSettled_ = total;
    // A training or relearning runs on: what came in counts for the round after it. A judging
    // under way is of a model that is about to be replaced.
    return !learning() && due() ? begin(LearningStep::Train) : LearningStep::Wait;
}

LearningStep LearningPlan::trainingEnded(const assist::TrainingReport& report) {
    trainedWith_ = report.settled;
    // A run that made no model leaves the one in use; else the new one decides.
    if (!report.failure || report.ready) {
        advises_ = report.ready;
    }
    relearnDue_ = report.relearnWorthwhile;
    return begin(LearningStep::Judge);
}

LearningStep LearningPlan::judged() {
    if (relearnDue_) {
        relearnDue_ = false;
        return begin(LearningStep::Relearn);
    }
    return roundEnded();
}

LearningStep LearningPlan::relearningEnded(const assist::TrainingReport& report) {
    // The proposals in use stay unless another model came into use.
    if (report.changedModel()) {
        advises_ = report.ready;
        return begin(LearningStep::Judge);
    }
    return roundEnded();
}

void LearningPlan::stopped() {
    running_ = LearningStep::Wait;
    relearnDue_ = false;
}

LearningStep LearningPlan::begin(LearningStep step) {
    running_ = step;
    if (step == LearningStep::Train) {
        settledSinceTraining_ = 0;
    }
    return step;
}

bool LearningPlan::due() const {
    // An engine that learnt with too few corrections to advise learns as soon as it has enough,
    // not only after the next kRetrainEvery.
    const bool firstEnough = trainedWith_ && *trainedWith_ < assist::kMinimumSettled && !advises_ &&
                             totalSettled_ >= assist::kMinimumSettled;
    return settledSinceTraining_ >= kRetrainEvery || firstEnough;
}

LearningStep LearningPlan::roundEnded() {
    running_ = LearningStep::Wait;
    return due() ? begin(LearningStep::Train) : LearningStep::Wait;
}

LearningRound runLearningRound(assist::Advisor& advisor, LearningPlan& plan,
                               const std::vector<assist::TrainingSample>& samples,
                               const std::string& modelFolder, const std::string& setIdentity,
                               const LearningCallbacks& callbacks) {
    LearningRound round;
    const auto stopped = [&] {
        plan.stopped();
        return round;
    };
    const auto learn = [&](LearningStep step) {
        const auto progress = [&](double fraction) { return callbacks.progress(step, fraction); };
        return step == LearningStep::Train
                   ? advisor.train(samples, modelFolder, setIdentity, progress)
                   : advisor.relearn(samples, modelFolder, setIdentity, progress);
    };
    bool trained = false;
    for (LearningStep step = plan.running();;) {
        switch (step) {
            case LearningStep::Train:
            case LearningStep::Relearn: {
                if (step == LearningStep::Train && trained) {
                    round.finished = true;  // the next round is due already
                    round.next = step;
                    return round;
                }
                trained = true;
                const assist::TrainingReport report = learn(step);
                if (report.stopped || !callbacks.keepGoing()) {
                    return stopped();
                }
                (step == LearningStep::Train ? round.trained : round.relearnt) = report;
                const LearningStep next = step == LearningStep::Train
                                              ? plan.trainingEnded(report)
                                              : plan.relearningEnded(report);
                callbacks.ended(step, &report);
                step = next;
                break;
            }
            case LearningStep::Judge:
                if (!callbacks.judge() || !callbacks.keepGoing()) {
                    return stopped();
                }
                step = plan.judged();
                callbacks.ended(LearningStep::Judge, nullptr);
                break;
            case LearningStep::Wait:
                round.finished = trained;
                return round;
        }
    }
}

}  // namespace sorvane
