// The learning plan told sequences of events, and one round driven through an engine that
// follows a script: no thread, no real engine.
#include <gtest/gtest.h>

#include "labelling/learning_plan.h"

namespace sorvane {
namespace {

using Step = LearningStep;

// Builds what a training hands back. Left out, `worthwhile` is false and `problem` is
// value-initialised, so a row names just what its case turns on. `ready` and `settled` are set
// independently: report(false, 3) is a training that counted three settled samples and still made
// nothing that can advise.
assist::TrainingReport report(bool ready, std::size_t settled, bool worthwhile = false,
                              assist::TrainingProblem problem = {}) {
    assist::TrainingReport r;
    r.ready = ready;
    r.settled = settled;
    r.relearnWorthwhile = worthwhile;
    r.failure.problem = problem;
    return r;
}

// `ready` is true whatever `changed` says: a relearning that leaves the model as it was still has
// one in use, so the two outcomes differ in `relearnt` alone.
assist::TrainingReport relearnt(bool changed) {
    assist::TrainingReport r;
    r.ready = true;
    r.relearnt = changed;
    return r;
}

// One event told to the plan, and the step it must answer.
struct Told {
    // The kind decides which fields tell() reads: Settled uses `added` and `total`; ModelLoaded,
    // Trained and Relearnt use `report`; Loaded and Stopped use neither.
    enum class Kind { Loaded, ModelLoaded, Settled, Trained, Judged, Relearnt, Stopped } kind;
    std::size_t added = 0;
    std::size_t total = 0;
    assist::TrainingReport report = {};
    Step answer = Step::Wait;
};

Told loaded(Step answer) {
    return {Told::Kind::Loaded, 0, 0, {}, answer};
}
// Only `ready` of this report reaches the plan. The answer has to be Wait, because tell() returns
// that for an event the plan gives no step for.
Told modelLoaded() {
    return {Told::Kind::ModelLoaded, 0, 0, report(true, 0), Step::Wait};
}
// `added` counts towards the next training and `total` is held against the minimum for a first
// model. The rows set them separately, so they need not add up from one event to the next.
Told settled(std::size_t added, std::size_t total, Step answer) {
    return {Told::Kind::Settled, added, total, {}, answer};
}
Told trained(assist::TrainingReport r, Step answer) {
    return {Told::Kind::Trained, 0, 0, std::move(r), answer};
}
Told judged(Step answer) {
    return {Told::Kind::Judged, 0, 0, {}, answer};
}
// `changed` decides what must follow: a changed model has to be judged again, while an unchanged
// one leads to Wait, or to Train if enough was settled meanwhile.
Told relearning(bool changed, Step answer) {
    return {Told::Kind::Relearnt, 0, 0, relearnt(changed), answer};
}
Told stopped() {
    return {Told::Kind::Stopped, 0, 0, {}, Step::Wait};
}

// Passes one event to the plan method of its kind and returns the step answered, so a whole
// sequence can be written as a table row.
Step tell(LearningPlan& plan, const Told& told) {
    switch (told.kind) {
        case Told::Kind::Loaded:
            return plan.loaded();
        case Told::Kind::ModelLoaded:
            plan.modelLoaded(told.report.ready);
            return Step::Wait;
        case Told::Kind::Settled:
            return plan.settled(told.added, told.total);
        case Told::Kind::Trained:
            return plan.trainingEnded(told.report);
        case Told::Kind::Judged:
            return plan.judged();
        case Told::Kind::Relearnt:
            return plan.relearningEnded(told.report);
        case Told::Kind::Stopped:
            plan.stopped();
            return Step::Wait;
    }
    // Reached only by a value that is no enumerator, as each case above returns; it gives every
    // path a result.
    return Step::Wait;
}

// The plan keeps state, so an answer depends on the events before it. After a training on 60,
// settling 49 waits and one more makes fifty and trains; that training starts the count anew. The
// minimum works differently: reaching kMinimumSettled without a model trains at once, but if that
// training makes none either, one sample more does not start another.
TEST(LearningPlanTest, AnswersEachEventWithTheNextStep) {
    const struct {
        const char* name;
        // Told in this order. Two rows differ in their first event alone: with modelLoaded() ahead
        // of a training that fails, reaching kMinimumSettled waits; without it, the same event
        // trains.
        std::vector<Told> events;
    } cases[] = {
        {"a load trains, then judges",
         {loaded(Step::Train), trained(report(true, 0), Step::Judge), judged(Step::Wait)}},
        {"relearnt where it pays, and judged again where the model changed",
         {loaded(Step::Train), trained(report(true, 50, true), Step::Judge), judged(Step::Relearn),
          relearning(true, Step::Judge), judged(Step::Wait)}},
        {"a relearning that leaves the model in use is not judged again",
         {loaded(Step::Train), trained(report(true, 50, true), Step::Judge), judged(Step::Relearn),
          relearning(false, Step::Wait)}},
        {"every fifty new settled samples",
         {loaded(Step::Train), trained(report(true, 60), Step::Judge), judged(Step::Wait),
          settled(49, 109, Step::Wait), settled(1, 110, Step::Train),
          trained(report(true, 110), Step::Judge), judged(Step::Wait),
          settled(kRetrainEvery, 160, Step::Train)}},
        {"a judging gives way to a training that is due",
         {loaded(Step::Train), trained(report(true, 60, true), Step::Judge),
          settled(kRetrainEvery, 110, Step::Train), trained(report(true, 110), Step::Judge),
          judged(Step::Wait)}},
        {"settled during a training: the next round starts as this one ends",
         {loaded(Step::Train), settled(kRetrainEvery, 60, Step::Wait),
          trained(report(true, 10), Step::Judge), judged(Step::Train)}},
        {"settled during a relearning: it runs on, and the training follows it",
         {loaded(Step::Train), trained(report(true, 60, true), Step::Judge), judged(Step::Relearn),
          settled(kRetrainEvery, 110, Step::Wait), relearning(false, Step::Train)}},
        {"and follows the judging of a relearnt model",
         {loaded(Step::Train), trained(report(true, 60, true), Step::Judge), judged(Step::Relearn),
          settled(kRetrainEvery, 110, Step::Wait), relearning(true, Step::Judge),
          judged(Step::Train)}},
        {"an engine that cannot advise yet learns as soon as it has enough",
         {loaded(Step::Train), trained(report(false, 3), Step::Judge), judged(Step::Wait),
          settled(40, assist::kMinimumSettled - 1, Step::Wait),
          settled(1, assist::kMinimumSettled, Step::Train),
          trained(report(false, assist::kMinimumSettled), Step::Judge), judged(Step::Wait),
          settled(1, assist::kMinimumSettled + 1, Step::Wait)}},
        {"names that teach case advise already: the next fifty are waited for",
         {loaded(Step::Train), trained(report(true, 0), Step::Judge), judged(Step::Wait),
          settled(1, assist::kMinimumSettled, Step::Wait)}},
        {"a training that made no model leaves the loaded one's word",
         {modelLoaded(), loaded(Step::Train),
          trained(report(false, 0, false, assist::TrainingProblem::noPictures), Step::Judge),
          judged(Step::Wait), settled(1, assist::kMinimumSettled, Step::Wait)}},
        {"without a model to fall back on, it learns at enough",
         {loaded(Step::Train),
          trained(report(false, 0, false, assist::TrainingProblem::noPictures), Step::Judge),
          judged(Step::Wait), settled(1, assist::kMinimumSettled, Step::Train)}},
        {"a reload lets the running round finish; an idle one trains",
         {loaded(Step::Train), loaded(Step::Wait), trained(report(true, 0, true), Step::Judge),
          loaded(Step::Wait), judged(Step::Relearn), loaded(Step::Wait),
          relearning(true, Step::Judge), judged(Step::Wait), loaded(Step::Train)}},
        {"a stopped round is over",
         {loaded(Step::Train), settled(kRetrainEvery - 1, 10, Step::Wait), stopped(),
          settled(1, 11, Step::Train)}},
        {"a stopped relearning is not resumed by the judging that was due",
         {loaded(Step::Train), trained(report(true, 60, true), Step::Judge), judged(Step::Relearn),
          stopped(), loaded(Step::Train), trained(report(true, 60), Step::Judge),
          judged(Step::Wait)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new plan for each case, so no counts or running step carry over from the row before.
        LearningPlan plan;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            const Step answer = tell(plan, c.events[i]);
            EXPECT_EQ(answer, c.events[i].answer);
            // Wait is not compared, since it can also mean that the running step goes on: a second
            // loaded() during a training answers Wait while Train is still under way.
            if (answer != Step::Wait) {
                EXPECT_EQ(plan.running(), answer);  // what it answered is under way
            }
        }
    }
}

// Trains and relearns as its script says, and writes down every call.
class ScriptedAdvisor : public assist::Advisor {
public:
    // Leaves no entry in `calls`, and neither does advise, so the expected lists hold just
    // trainings, relearnings and judgings.
    assist::ModelLoad loadModel(const std::string&, const std::string&) override { return {}; }
    assist::TrainingReport train(const std::vector<assist::TrainingSample>& samples,
                                 const std::string&, const std::string&,
                                 const std::function<bool(double)>& progress) override {
        // Written before progress is asked, so a training that is then stopped is still listed.
        // The count shows that the samples came through.
        calls.push_back("train " + std::to_string(samples.size()));
        assist::TrainingReport r = report(true, samples.size(), worthwhile);
        // A false from progress is the stop request. The report stays `ready` even then, so
        // `stopped` is the one field that tells the round not to go on.
        r.stopped = !progress(1.0);
        return r;
    }
    assist::TrainingReport relearn(const std::vector<assist::TrainingSample>&, const std::string&,
                                   const std::string&,
                                   const std::function<bool(double)>& progress) override {
        calls.push_back("relearn");
        assist::TrainingReport r = relearnt(changes);
        r.stopped = !progress(1.0);
        return r;
    }
    std::optional<assist::Advice> advise(std::span<const std::uint8_t>,
                                         const std::string&) const override {
        return std::nullopt;
    }

    bool worthwhile = false;
    bool changes = false;
    // The test's judge callback writes here too, which puts engine calls and judgings into one
    // list and lets their order be checked.
    std::vector<std::string> calls;
};

TEST(LearningRoundTest, ARoundTrainsJudgesAndRelearnsAsThePlanSays) {
    // Names the callback that answers false, and so the step in which the round is cut short.
    enum class StopIn { Nothing, Training, FirstJudging, Relearning };
    const struct {
        const char* name;
        bool worthwhile;
        bool changes;
        StopIn stop;
        std::vector<std::string> calls;
        bool finished;
    } cases[] = {
        {"trained and judged", false, false, StopIn::Nothing, {"train 2", "judge"}, true},
        {"relearnt, judged again",
         true,
         true,
         StopIn::Nothing,
         {"train 2", "judge", "relearn", "judge"},
         true},
        {"relearnt, the model in use stays",
         true,
         false,
         StopIn::Nothing,
         {"train 2", "judge", "relearn"},
         true},
        {"stopped in the training", true, true, StopIn::Training, {"train 2"}, false},
        {"stopped in the judging", true, true, StopIn::FirstJudging, {"train 2", "judge"}, false},
        {"stopped in the relearning",
         true,
         true,
         StopIn::Relearning,
         {"train 2", "judge", "relearn"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAdvisor engine;
        engine.worthwhile = c.worthwhile;
        engine.changes = c.changes;
        std::vector<Step> ended;
        std::vector<Step> progressed;
        LearningCallbacks callbacks;
        // The step is noted before the answer is chosen, so a step that is stopped still appears
        // in `progressed`. The answer is false only in the step the case stops in.
        callbacks.progress = [&](Step step, double) {
            progressed.push_back(step);
            return !(step == Step::Train && c.stop == StopIn::Training) &&
                   !(step == Step::Relearn && c.stop == StopIn::Relearning);
        };
        callbacks.judge = [&] {
            engine.calls.push_back("judge");
            return c.stop != StopIn::FirstJudging;
        };
        callbacks.ended = [&](Step step, const assist::TrainingReport* r) {
            // A judging has no training report to hand over, so the pointer must be null for that
            // step and set for the other two.
            EXPECT_EQ(r != nullptr, step != Step::Judge);
            ended.push_back(step);
        };
        LearningPlan plan;
        // The round is started on a plan that already has Train running; without that the checks
        // below would mean nothing, hence the assertion.
        ASSERT_EQ(plan.loaded(), Step::Train);
        // Default samples are enough, as the scripted engine looks only at how many there are;
        // this is the 2 in "train 2".
        const std::vector<assist::TrainingSample> samples(2);
        const LearningRound round = runLearningRound(engine, plan, samples, "m", "set", callbacks);
        EXPECT_EQ(engine.calls, c.calls);
        EXPECT_EQ(round.finished, c.finished);
        EXPECT_EQ(plan.running(), Step::Wait);
        // A stop in a later step keeps the training's report; only a training that was itself
        // stopped leaves none.
        EXPECT_EQ(round.trained.has_value(), c.stop != StopIn::Training);
        EXPECT_EQ(round.relearnt.has_value(), c.worthwhile && c.finished);
        // Every step the engine ran and ended is told, in order, and nothing after a stop.
        const std::size_t told = c.finished ? c.calls.size() : c.calls.size() - 1;
        // The step that was stopped is in `calls` but is not told as ended. Stopped in the
        // relearning, the three calls "train 2", "judge", "relearn" give two endings.
        EXPECT_EQ(ended.size(), told);
        EXPECT_EQ(progressed.front(), Step::Train);
        // Judging reports no progress here, so even when a second judging closes the round the
        // last entry is the relearning's.
        EXPECT_EQ(progressed.back(),
                  c.worthwhile && c.stop != StopIn::Training && c.stop != StopIn::FirstJudging
                      ? Step::Relearn
                      : Step::Train);
    }
}

// Where the caller stops between the steps, the engine's next step never starts.
TEST(LearningRoundTest, AStopAskedBetweenStepsEndsTheRound) {
    ScriptedAdvisor engine;
    // Makes a relearning due after the judging. Without it the round would end there anyway, and
    // the stop would show no effect.
    engine.worthwhile = true;
    bool going = true;
    LearningCallbacks callbacks;
    callbacks.keepGoing = [&] { return going; };
    // Returns true, so the judging itself counts as done and the stop can come only from
    // keepGoing, asked before the next step.
    callbacks.judge = [&] {
        going = false;  // the window closed while the samples were judged
        return true;
    };
    LearningPlan plan;
    ASSERT_EQ(plan.loaded(), Step::Train);
    const LearningRound round = runLearningRound(engine, plan, {}, "m", "set", callbacks);
    EXPECT_FALSE(round.finished);
    // This judge callback writes nothing to `calls`, so the single entry shows that the relearning
    // did not start.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"train 0"});
    // A stopped round must leave the plan idle too, or a later load would be answered as if a
    // round were still running.
    EXPECT_EQ(plan.running(), Step::Wait);
}

}  // namespace
}  // namespace sorvane
