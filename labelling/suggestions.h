// The engine's proposals for a loaded set: training off the window's thread, a verdict for every
// sample (sure, doubtful, saved), and what the window and the command line ask of them. The
// engine itself is optional: without one, nothing here proposes anything.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "assist/advisor.h"
#include "labelling/learning_plan.h"
#include "labelling/window_operations.h"
#include "output/corrected_sample.h"
#include "output/output_index.h"
#include "platform/background_work.h"
#include "samples/working_state.h"

namespace sorvane {

// Training and the verdicts cover at most this many samples from the start of the list, so a set
// of millions costs no more than a large one.
inline constexpr std::size_t kMaxAdvisedSamples = 50000;
// The models of this many sets are kept in a run directory's model folder; the one used least
// recently goes when another set needs room.
inline constexpr std::size_t kKeptModels = 8;

// What the engine says of one sample of the set.
enum class Verdict : std::uint8_t {
    Unknown,   // not looked at yet, or no model
    Sure,      // every letter's case is sure, and the picture shows the label
    Doubtful,  // a letter is not sure, or the picture seems to show another text
    Saved,     // the sample has an output: the user settled it
    NoAdvice,  // the engine does not advise this label (not ASCII letters and digits)
};

// One sample as the engine sees it, for the window, the command line and accept-all-sure.
struct SampleAdvice {
    Verdict verdict = Verdict::Unknown;
    std::string proposedLabel;  // for Sure and Doubtful
    double probability = 0.0;   // that the proposed label is right
    // Saved: under a sure proposal, unseen (the record of accepted outputs); not the user's.
    bool accepted = false;
};

// How the engine's last training or relearning ended, so the window can say why nothing is
// proposed, or that the model could not be kept.
struct LearningOutcome {
    bool ended = false;               // a training ended since the set was loaded
    std::size_t settled = 0;          // the settled samples it learnt from
    assist::TrainingFailure problem;  // why it could not make, save or relearn a model
};

// The set's model file was not believed: it was set aside, and the engine learns as from scratch.
struct ModelRefusal {
    assist::ModelFileProblem problem = assist::ModelFileProblem::none;
    std::string setAsideAs;  // where it now is; empty when it stays (a newer format's)
    explicit operator bool() const { return problem != assist::ModelFileProblem::none; }
};

// The identity the model of a sample folder is kept under: the folder's canonical path, so the
// window and the command line share one model however the folder was typed.
std::string setIdentity(const std::string& folder);

// The folder, below the run directory's model folder `modelsFolder`, that keeps the model of the
// set `identity`: named by a digest of the identity, so any folder name fits.
std::string setModelFolder(const std::string& modelsFolder, const std::string& identity);
// Loads the model kept for the set into `advisor` and returns what loadModel says.
// A set with no model of its own yet adopts the single model older versions kept directly in
// `modelsFolder`, when that one was made for it. The set's folder counts as used now, and the
// models of the sets used least recently beyond kKeptModels are removed, never this set's.
assist::ModelLoad loadSetModel(assist::Advisor& advisor, const std::string& modelsFolder,
                               const std::string& identity);
// Removes the model folders below `modelsFolder` beyond the `keep` used most recently, except
// `inUse`.
void keepRecentModels(const std::string& modelsFolder, const std::string& inUse, std::size_t keep);

// The number (1-based) of the doubtful sample in `advice` (by sample index) with the lowest
// probability that its proposed label is right, the first in the list among equals, leaving out
// sample `except`. One pass, no order kept: verdicts change in batches while the engine judges,
// and a pass over every advised sample costs far less than a key press may.
std::optional<std::int64_t> mostDoubtful(const std::vector<SampleAdvice>& advice,
                                         std::int64_t except);

// Reads a sample, digests it and asks the engine; `outputs` tells a saved sample.
SampleAdvice adviseSample(const assist::Advisor& advisor, const std::string& path,
                          const std::string& nameLabel, const OutputIndex& outputs);

// Saves the picture at `path` under the engine's `label`, read afresh, unless it has an output
// already (it was settled since it was judged: nothing is written, and that counts as done). Its
// digest goes into the record of accepted outputs first: a failure to record it saves nothing.
SaveOutcome acceptProposal(const std::string& path, const std::string& label,
                           const std::string& outputFolder, OutputIndex& outputs);

// A sure proposal to save unseen.
struct ProposalToAccept {
    std::string path;
    std::string label;
};
// acceptProposal for each, in order, with the digests of a run of them recorded in one write
// before their outputs. `keepGoing(done)` is asked before each; false stops there. One outcome a
// proposal tried.
std::vector<SaveOutcome> acceptProposals(const std::vector<ProposalToAccept>& proposals,
                                         const std::string& outputFolder, OutputIndex& outputs,
                                         const std::function<bool(std::size_t)>& keepGoing);

// The engine's training samples for the first `limit` samples of `samples`: the name's label,
// and the label it was saved under where the picture has an output (accepted where the record of
// accepted outputs holds it); a picture that cannot be read is left out. Stops early, returning
// what it has, when `keepGoing` says so.
std::vector<assist::TrainingSample> trainingSamples(const SampleSet& samples,
                                                    const OutputIndex& outputs, std::size_t limit,
                                                    const std::function<bool()>& keepGoing);

// Training and verdicts for the session. Everything but the worker runs on the window's thread;
// the worker hands its results over through WindowOperations::post.
class Suggestions {
public:
    explicit Suggestions(assist::Advisor* advisor = nullptr);
    ~Suggestions();
    Suggestions(const Suggestions&) = delete;
    Suggestions& operator=(const Suggestions&) = delete;

    bool available() const { return advisor_ != nullptr; }
    // Another engine knows no model yet: everything learnt of the set is forgotten.
    void setAdvisor(assist::Advisor* advisor);
    const assist::Advisor* advisor() const { return advisor_; }

    // A load of `folder` begins: the work for another set stops; a training of this set goes
    // on, as it will judge the new list.
    void loadBegins(const std::string& folder);
    // A new list is in place: learn from this set (loading the model kept for it below
    // `modelsFolder` first) and judge every sample, off the window's thread. The verdicts of the
    // same set stay, by path, until the new ones replace them; those of another set go. A
    // training of the same set that still runs is not started again: it judges the new list
    // when it is done.
    void setLoaded(const SampleSet& samples, const OutputIndex& outputs, const std::string& folder,
                   const std::string& modelsFolder, WindowOperations& ops);
    // The user settled a sample (it was saved, or one accepted unseen was saved over): after
    // enough new ones the engine learns again.
    void settled(std::int64_t number, const SampleSet& samples, const OutputIndex& outputs,
                 WindowOperations& ops);
    // Stops training or judging; returns once the worker has ended, and nothing it queued for
    // the window applies afterwards.
    void stop();

    // 0 ... 100 while the engine learns.
    std::optional<int> learningPercent() const;
    // A model gives advice.
    bool ready() const { return ready_; }
    // Learning, or judging the samples.
    bool busy() const { return plan_.learning() || judging_; }
    const LearningOutcome& lastLearning() const { return lastLearning_; }
    // The last refusal of the set's model file since the set was loaded.
    const ModelRefusal& modelRefusal() const { return modelRefusal_; }
    // How many more samples the user must save before the engine can propose anything, once it
    // has said it cannot yet and every sample is judged; 0 when saving more is all it needs but
    // it has enough (it reads its held-out corrections no better than chance).
    std::optional<std::size_t> savedToGo() const;
    // Sure and doubtful samples not yet saved, as far as judged so far.
    std::int64_t doubtfulRemaining() const;
    std::int64_t sureRemaining() const;
    // The verdict of sample `number` (1-based).
    const SampleAdvice& of(std::int64_t number) const;
    // The user saved sample `number`, or (`accepted`) it was saved under its sure proposal.
    void markSaved(std::int64_t number, bool accepted = false);
    // The unsaved sample the engine doubts most, other than `except`, as mostDoubtful above.
    std::optional<std::int64_t> mostDoubtful(std::int64_t except = 0) const;
    // The numbers of the sure samples not yet saved.
    std::vector<std::int64_t> sureUnsaved() const;

    // The person saved a sample the session showed as a spot check of a sure proposal:
    // `confirmed` when under the label proposed. A wrong one withdraws "sure" from the model in
    // use: its sure verdicts count as doubtful until a newer model judges them.
    void spotChecked(bool confirmed);
    struct SpotChecks {
        std::size_t confirmed = 0;
        std::size_t wrong = 0;
    };
    // Of this set since it was loaded.
    const SpotChecks& spotChecks() const { return spotChecks_; }
    // A spot check found the model in use wrong where it was sure.
    bool sureWithdrawn() const { return withdrawnModel_ && *withdrawnModel_ == model_; }

private:
    struct Listing;
    struct Latest;
    // Puts a copy of the list in place for the worker; the verdicts follow their samples.
    void publish(const SampleSet& samples, const OutputIndex& outputs, bool sameList);
    // Runs the round the plan has just begun (when `train`), or judges the latest list, off the
    // window's thread.
    void start(WindowOperations& ops, bool train);
    // Does what the plan answered, where the worker does not: a round due as the last one ends.
    void follow(LearningStep step, WindowOperations& ops);
    std::size_t savedCount() const;

    assist::Advisor* advisor_;
    std::string folder_;
    std::string modelsFolder_;
    std::string modelFolder_;                 // the set's own, below modelsFolder_
    std::shared_ptr<const Listing> listing_;  // what advice_ is of
    std::shared_ptr<Latest> latest_;          // the list the worker judges next
    BackgroundWork work_;
    // The session's list and outputs as last given (the session owns them and outlives this),
    // for a round that becomes due when the last one ends.
    const SampleSet* samples_ = nullptr;
    const OutputIndex* outputs_ = nullptr;
    // When to learn and judge; the worker follows its own copy through a round, and this one is
    // told the same as the worker hands its results over.
    LearningPlan plan_;
    bool judging_ = false;
    int percent_ = 0;
    bool ready_ = false;
    bool modelLoaded_ = false;
    LearningOutcome lastLearning_;
    ModelRefusal modelRefusal_;
    std::vector<SampleAdvice> advice_;  // by sample index
    // Counts the models that came into use for the set, so a withdrawal of "sure" ends with the
    // model it was found in.
    std::uint64_t model_ = 0;
    std::optional<std::uint64_t> withdrawnModel_;
    SpotChecks spotChecks_;
};

}  // namespace sorvane
