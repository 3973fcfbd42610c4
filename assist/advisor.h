// The suggestion engine's interface: it learns the letter case of a set's labels from the user's
// own corrections and proposes the case of the rest. Neither Qt nor Torch is seen here; the
// engine lives in a shared library of its own that loadAdvisor() opens at run time, so the tool
// works as before when it is not installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvane::assist {

// One sample of the set as the engine learns from it.
struct TrainingSample {
    std::string path;                         // the picture's file
    std::string nameLabel;                    // the label as its file name gives it
    std::optional<std::string> settledLabel;  // the case the user settled, when there is one
    // settledLabel is a sure proposal the tool saved without the user seeing it: it teaches at
    // the trust of a proposal, is never held out to calibrate "sure", and counts as no
    // correction.
    bool accepted = false;
};

// The advice for one character of a label.
struct LetterAdvice {
    bool letter = false;            // false for a digit: it has no case to advise
    double upperProbability = 0.5;  // the posterior that the letter is upper case
    bool sure = false;  // the proposal for this letter is sure (always true for a digit)
};

// The advice for one label: only labels made of ASCII letters and digits are advised.
struct Advice {
    std::string proposedLabel;          // the name's characters, in the proposed case
    std::vector<LetterAdvice> letters;  // one a character of the label
    double labelProbability = 0.0;      // the probability that the proposed label is right
    // The picture seems to show another text than the label (it differs beyond case, with high
    // confidence); the label is never changed for it.
    std::optional<std::string> reading;

    // Some letter's proposal is not sure.
    bool doubtful() const {
        for (const LetterAdvice& advice : letters) {
            if (!advice.sure) {
                return true;
            }
        }
        return false;
    }
};

// Why a model file was not believed. Every refused file is set aside under a name that says why,
// except one of a newer format, which stays where it is for the version that wrote it.
enum class ModelFileProblem {
    none,
    tooLarge,     // over the size a model can have: refused before it is read
    damaged,      // cut short, not an archive, or its checksums do not match its content
    notAModel,    // a sound archive without a model's fields, or with values out of range
    notFinite,    // a weight or a calibration value is not a finite number
    otherShape,   // made for pictures of another size or another alphabet
    newerFormat,  // written by a newer version of the tool
    otherBase,    // started from another base network than the one installed
};

// What loadModel() found.
struct ModelLoad {
    bool advises = false;  // a model that gives advice is in use
    // The file was refused; the model in use, if any, stays.
    ModelFileProblem problem = ModelFileProblem::none;
    std::string setAsideAs;  // where a refused file now is; empty when it stays in place
    // No model of the set's own: the base network is in use, and proposes before any
    // correction (none of its letters is sure until corrections vouch for it).
    bool fromBase = false;
};

// Why a training made or saved no model. The window and the command line each say it in their
// own words.
enum class TrainingProblem {
    none,
    noPictures,          // no picture with a label of letters and digits could be read
    cannotCreateFolder,  // the model folder (path) could not be made
    cannotSave,          // the model file (path) could not be written
    newerModelFile,      // a newer format's model file (path) stands there: kept, this one unsaved
    cannotSetAside,      // a refused model file (path) could not be set aside: this one unsaved
    nothingToRelearn,    // relearn() found no model in use for the set
};

struct TrainingFailure {
    TrainingProblem problem = TrainingProblem::none;
    std::string path;     // the folder or file it concerns
    int errorNumber = 0;  // what the system said, where it refused
    explicit operator bool() const { return problem != TrainingProblem::none; }
};

struct TrainingReport {
    bool ready = false;        // a model that gives advice is in use
    bool stopped = false;      // the progress callback asked to stop; the previous model stays
    bool fineTuned = false;    // the run started from the previous model instead of from scratch
    std::size_t samples = 0;   // pictures that could be read and advised
    std::size_t settled = 0;   // of them, with a case the user settled
    std::size_t accepted = 0;  // of them, sure proposals saved unseen (not in `settled`)
    std::size_t heldOut = 0;   // settled samples kept out of training to calibrate "sure"
    double nameReliability = 0.5;  // the estimated share of letters whose name's case is right
    double seconds = 0.0;          // wall time of the run
    double cpuSeconds = 0.0;       // CPU time of the training thread
    TrainingFailure failure;       // why no model could be made or saved, when none could
    // relearn() would likely pay now: the names teach no case, and the corrections have doubled
    // since the model in use last relearnt.
    bool relearnWorthwhile = false;
    bool relearnt = false;  // relearn(): the fresh network did as well and is now in use
    bool retried = false;   // the first network learnt no case and another start was tried
    // relearn(): a network trained afresh read the held-out corrections better than the model in
    // use, and taught the relearning in its place.
    bool freshStart = false;

    // What stood where the model is saved, when it was no model of ours to replace: a refused
    // file, set aside first (at modelFileSetAsideAs), or a newer format's, which stays, and then
    // this model is in use unsaved (failure says so).
    ModelFileProblem modelFileProblem = ModelFileProblem::none;
    std::string modelFileSetAsideAs;

    // relearn(): another model is in use now, and its proposals may differ.
    bool changedModel() const { return relearnt || freshStart; }
};

// How many settled samples a model needs before it advises, unless the names' own case is
// trusted (a set whose names mix cases and whose corrections keep most of them).
inline constexpr std::size_t kMinimumSettled = 50;

class Advisor {
public:
    virtual ~Advisor() = default;

    // Loads the model kept in `modelFolder` if it was made for `setIdentity`; `advises` when it
    // gives advice. Not when there is none that fits (the previous model, if any, stays in use)
    // or the one loaded cannot advise yet (it is in use, for the next training to start from).
    // A file that fails its checks is refused with the reason in `problem` and one line on
    // stderr, and set aside (a newer format's stays): the next training starts from scratch, or
    // from the base network when one is installed, which is then in use (`fromBase`).
    // Quick: a file is refused by its size before it is read.
    virtual ModelLoad loadModel(const std::string& modelFolder, const std::string& setIdentity) = 0;

    // Trains, or fine-tunes the model in use, from `samples` (all of the set; settledLabel where
    // the user settled the case), saves it atomically into `modelFolder` and swaps it in. Runs on
    // the caller's thread at low priority; `progress(fraction)` returning false stops it within
    // about 100 ms and leaves the previous model in use. advise() may run concurrently.
    virtual TrainingReport train(const std::vector<TrainingSample>& samples,
                                 const std::string& modelFolder, const std::string& setIdentity,
                                 const std::function<bool(double)>& progress) = 0;

    // Trains a fresh network that takes the proposals of the model in use as the case of the
    // samples nobody settled, and swaps it in when it does at least as well on the settled
    // samples held out to calibrate: the proposals, mostly right, teach every picture a case,
    // where the lower-cased names taught none. First a network trains from scratch on the
    // corrections so far, and teaches instead where it reads the held-out ones better than the
    // model in use (which carries along whatever its first few corrections taught it). Same
    // thread, saving and stopping as train(), except that a fresh start that did better stays in
    // use when the relearning after it is stopped.
    virtual TrainingReport relearn(const std::vector<TrainingSample>& samples,
                                   const std::string& modelFolder, const std::string& setIdentity,
                                   const std::function<bool(double)>& progress) = 0;
    // Advice for one picture (the file's bytes) and the label its name gives; nothing while no
    // model is ready, for a picture that does not decode, or for a label it cannot advise.
    // Thread-safe; a few milliseconds on one core.
    virtual std::optional<Advice> advise(std::span<const std::uint8_t> picture,
                                         const std::string& nameLabel) const = 0;
};

// The environment variable that names the engine's library: tests set it, and an empty value
// turns the engine off.
inline constexpr const char* kLibraryVariable = "SORVANE_ASSIST_LIBRARY";

// The environment variable that names the base network's model file: tests set it, and an empty
// value starts every set from random weights.
inline constexpr const char* kBaseVariable = "SORVANE_BASE_NETWORK";

// The version of this interface; the library refuses to make an advisor for another one.
inline constexpr int kInterfaceVersion = 8;

// Opens the engine's shared library and makes an advisor. Call it before the process starts
// threads of its own: it sets the thread-pool variables Torch's libraries read when they load.
// Returns nullptr, with the reason in `reason` when given, when the library is not installed or
// does not load.
std::unique_ptr<Advisor> loadAdvisor(std::string* reason = nullptr);

}  // namespace sorvane::assist
