// The labelling session: the sample list, the sample on display with its label, the case toggles,
// stepping, loading and the resume point. It holds every piece of state the window shows; the
// window draws it and forwards the user's actions here, so what is saved is what is shown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "labelling/suggestions.h"
#include "labelling/window_operations.h"
#include "output/corrected_sample.h"
#include "output/output_index.h"
#include "platform/background_work.h"
#include "samples/folder_scan.h"
#include "samples/loading.h"
#include "samples/working_state.h"

namespace sorvane {

inline constexpr std::size_t kCharacterButtonCount = 6;
inline constexpr const char* kApplicationTitle = "Sorvane";
// One S in this many shows a random sure sample for the person to confirm, in place of the most
// doubtful one.
inline constexpr std::size_t kSpotCheckEvery = 10;
// Why a typed label cannot be taken: it would not read back from the output's file name.
enum class LabelProblem { None, Empty, Underscore, Slash, ControlCharacter, TooLong };
// TooLong: the output's file name would pass the file system's limit (outputNameFits).
LabelProblem checkLabel(const std::string& label);

// One sample as shown: read once, so the picture, the digest and the saved BMP all come from the
// same bytes even if the file changes or goes away afterwards.
struct SampleOnDisplay {
    std::int64_t number = 0;  // 1-based, in the list
    std::string path;
    std::string name;
    std::vector<std::uint8_t> bytes;
    int readError = 0;   // why the file could not be read (errno); `bytes` are empty then
    std::string digest;  // MD5 of `bytes`; empty when it cannot be computed
    std::vector<std::string> label;         // the whole label, one display character an element
    std::vector<std::string> shownLabel;    // the label as it came on display
    std::optional<std::string> savedLabel;  // the label of this source's output, if saved
    SaveOutcome save;                       // the last attempt to save this sample
    // The output of the same picture under a label other than this name's, if any.
    std::optional<std::string> sameAs;
    std::string nameLabel;                 // the label its file name gives
    std::optional<assist::Advice> advice;  // the engine's proposal, when it set the case shown
};

// What the engine proposed of a character on display.
enum class Proposal {
    None,            // the name's case, and the engine has nothing to say, or the user chose
    SureChange,      // the engine changed the name's case, and is sure
    DoubtfulChange,  // the engine changed the name's case, but is not sure
    Doubtful,        // the name's case kept, but the engine is not sure of it
};
struct CharacterProposal {
    Proposal proposal = Proposal::None;
    double probability = 0.0;  // that the case shown is right
};

// What saving sure proposals unseen did.
struct AcceptOutcome {
    std::size_t saved = 0;
    std::size_t failed = 0;
    SaveOutcome firstFailure;  // of the first that failed
};

// Why → cannot leave the sample on display as it stands: it stays until the cause is gone.
enum class SampleProblem {
    None,
    Unreadable,    // the file could not be read; → reads it again
    NoLabel,       // the name gives no label; F2 gives one
    LabelTooLong,  // the output's name would not fit a file name; F2 shortens it
};

// Why a folder could not be loaded, or what a load could not see.
struct LoadReport {
    enum class Problem { None, Missing, NotAFolder, NoPermission, Unreadable };
    Problem problem = Problem::None;
    int error = 0;       // the errno behind `problem`
    std::string folder;  // the folder asked for
    WalkReport walk;     // subfolders left out of a successful load
};

class LabellingSession {
public:
    explicit LabellingSession(std::string runDirectory);
    ~LabellingSession();
    LabellingSession(const LabellingSession&) = delete;
    LabellingSession& operator=(const LabellingSession&) = delete;

    // The user's actions. While a load runs, all but loadSamples and close do nothing.

    // Every way of taking a sample off the screen (next, previous, go-to, a load, a clear, a
    // close) first saves a label the user changed; next saves any label not yet saved as shown.
    // A failed save keeps the sample on display and the position, and the action is not taken.

    // Starts walking the typed folder (blank: the default sample folder) into a new list on a
    // thread of its own. A folder that is missing, no folder or unreadable changes nothing but
    // the load report, and false is returned. Otherwise the list on display goes at once; the
    // new one, with the position from the resume point, replaces it when the walk completes and
    // hands it to the window's thread (ops.post), unless a newer load or a close stopped it.
    bool loadSamples(const std::string& folderText, WindowOperations& ops);
    // Stops a running walk; returns once its thread has ended (within the walk's pace).
    void stopLoad();
    // Stops the walk and the engine's work, before the window they report to goes; nothing
    // they queued for it runs afterwards.
    void stopWork();
    // Next and previous step in list order. They move the resume point only on the walk from
    // it (the sample on display is the one after it, or its own); from a sample nextDoubtful
    // brought up elsewhere they leave it, so it never passes over a sample the user has not seen.

    // Saves the sample on display under its label, then shows the next one. Past the last
    // sample it says so and stays where it is.
    void nextSample(WindowOperations& ops);
    // Shows the sample before; nothing at the first.
    void previousSample(WindowOperations& ops);
    // Switches character `index` (0-based, one of the six shown) between upper and lower case,
    // when it has a case to switch (toggleable).
    void toggleCase(std::size_t index);
    bool toggleable(std::size_t index) const;
    // Replaces the whole label of the sample on display with `text`, unless checkLabel refuses
    // it; the refusal is returned and the label stays as it was.
    LabelProblem editLabel(const std::string& text);
    // Shows sample `number` as if the user had stepped there; a label the user changed on the
    // sample on display is saved first. False, and nothing changes, for a number outside the list
    // or a failed save.
    bool goToSample(std::int64_t number, WindowOperations& ops);
    // Starts the count again from 0; the file follows at the next save or close. False when a
    // changed label could not be saved first.
    bool clearResumePoint(WindowOperations& ops);
    // Before a close: saves a label the user changed. False when that failed; the window then
    // asks whether to close without it.
    bool saveBeforeClose(WindowOperations& ops);
    // Stops a running load and stores the resume point, unless no load or clear has given one
    // yet or the stored file could not be read (it then stays as it is). 0, or the errno of a
    // failed write.
    int close();

    // The picture drawn at its natural size or fitted to the picture area.
    bool fittedView() const { return fittedView_; }
    void setFittedView(bool fitted) { fittedView_ = fitted; }

    // What the window shows.
    // "Sorvane — <file name> (k / N)" with a sample on display, else "Sorvane".
    std::string title() const;
    bool loading() const { return loading_; }
    bool loadedOnce() const { return loadedOnce_; }
    // The last load's failure, or what it could not see.
    const LoadReport& loadReport() const { return loadReport_; }
    // The samples listed; while a load runs, those found so far.
    std::int64_t sampleCount() const;
    std::int64_t processed() const { return processed_; }
    // 1-based number of the sample on display (or, after a load, of the last one moved past);
    // 0 before anything. Always within 0 ... the number of samples.
    std::int32_t position() const { return state_.position; }
    const SampleOnDisplay* display() const { return display_ ? &*display_ : nullptr; }
    // Changes whenever another sample (or none) comes on display, so the picture is decoded
    // once per sample, not once per toggle.
    std::uint64_t displayGeneration() const { return displayGeneration_; }
    // Six captions, empty where the label has no character.
    std::vector<std::string> buttonCaptions() const;
    std::string label() const;
    bool labelFits() const;
    // The sample on display has an output under exactly the label shown.
    bool savedAsShown() const;
    // The last attempt to save the sample on display (none for another sample).
    const SaveOutcome& lastSave() const;
    // Why → cannot leave the sample on display.
    SampleProblem sampleProblem() const;
    // The label and the path of an output of the same picture under another label.
    struct OtherLabel {
        std::string label;
        std::string output;  // its file
    };
    std::optional<OtherLabel> samePictureOtherLabel() const;
    // The value a close would store: the samples moved past.
    std::int32_t resumeValue() const { return movedPast_; }
    // 0, or the errno of the last failed write of the resume point after a step.
    int resumeWriteError() const { return resumeWriteError_; }
    // 0, or the errno of a resume file that exists but could not be read at the last load; the
    // file is then left alone until a clear.
    int resumeReadError() const { return resumeReadError_; }
    const WorkingState& state() const { return state_; }

    // The suggestion engine (not owned; nullptr: none). Proposals and verdicts come from it.
    void setAdvisor(assist::Advisor* advisor);
    const Suggestions& suggestions() const { return suggestions_; }
    // For the six characters shown.
    std::vector<CharacterProposal> characterProposals() const;
    // The text the picture seems to show when it is not the label (the label is kept).
    std::optional<std::string> pictureReading() const;
    // Saves the sample on display as nextSample does, then shows the unsaved sample the engine
    // doubts most (Suggestions::mostDoubtful), leaving the resume point and the processed count
    // as they are. False when no other sample came on display: none is left (the one on display
    // is saved all the same when the engine doubts it), or the one on display could not leave.
    // Every kSpotCheckEvery-th S, and the first after samples were accepted, shows a spot check
    // instead: a random sample of those accepted since the last one, or else of the unsaved sure
    // ones; none when there is no such sample (it is then shown at the next S that finds one).
    bool nextDoubtful(WindowOperations& ops);
    // Saves sample `number` under the engine's sure proposal, without showing it and without
    // moving the position or the resume point, and records it as accepted unseen: it counts as no
    // correction until the user saves it. Not for the sample on display.
    SaveOutcome acceptSure(std::int64_t number);
    // The same for each of `numbers` that is sure; `keepGoing(done)` is asked before each, and
    // false stops there.
    AcceptOutcome acceptSure(const std::vector<std::int64_t>& numbers,
                             const std::function<bool(std::size_t)>& keepGoing);
    // The sample on display is a spot check: saving it under the label it came with confirms
    // "sure", under another withdraws it (Suggestions::spotChecked); leaving it unsaved neither.
    bool spotCheckOnDisplay() const { return spotCheck_.has_value(); }
    // Spot checks are drawn from a generator of this seed, so a run can be repeated.
    void setSpotCheckSeed(std::uint64_t seed) { spotRandom_.seed(seed); }

    // How often a walk looks whether it should stop, and hands the count found so far to the
    // window.
    void setWalkPacing(const WalkPacing& pacing) { walkPacing_ = pacing; }

private:
    enum class Leaving { Forward, Elsewhere };
    // The one rule of leaving the sample on display: true when it may go.
    bool leaveDisplayed(Leaving how, WindowOperations& ops);
    bool saveDisplayed(WindowOperations& ops);
    void rereadIfUnreadable();
    bool labelChanged() const;
    void show(std::int64_t number);
    void clearDisplay();
    void movedTo(std::int32_t position);
    // The user walks the list in order from the resume point: see nextSample.
    bool onWalk() const;
    void stepTo(std::int32_t position, bool walking);
    void storeProgress();
    bool checkFolder(const std::string& folder);
    struct Loaded;
    void finishLoad(std::uint64_t generation, Loaded& loaded, WindowOperations& ops);
    void propose(SampleOnDisplay& sample) const;
    // The samples the next S draws a spot check from, other than `except`; none when none is due.
    std::vector<std::int64_t> spotCheckCandidates(std::int64_t except) const;

    WorkingState state_;
    WalkPacing walkPacing_;
    std::optional<SampleOnDisplay> display_;
    std::uint64_t displayGeneration_ = 0;
    OutputIndex outputs_;
    bool loading_ = false;
    bool loadedOnce_ = false;
    bool fittedView_ = false;
    bool resumeKnown_ = false;  // a load or a clear has set the value a close stores
    Suggestions suggestions_;
    std::atomic<std::int64_t> found_ = 0;  // written by the walk's thread
    BackgroundWork walker_;
    std::int64_t processed_ = 0;
    std::int32_t movedPast_ = 0;
    LoadReport loadReport_;
    int resumeWriteError_ = 0;
    int resumeReadError_ = 0;
    struct SpotCheck {
        std::string shownLabel;  // the proposal the person is asked to confirm
    };
    std::optional<SpotCheck> spotCheck_;  // of the sample on display
    std::size_t doubtfulShown_ = 0;       // by S since the last spot check
    // Accepted unseen since the last spot check, and not saved by the person since.
    std::vector<std::int64_t> acceptedUnchecked_;
    std::mt19937_64 spotRandom_{0x5a0c4ecc};
};

}  // namespace sorvane
