#include "labelling/session.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include "output/digest.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/locations.h"
#include "platform/run_directory.h"
#include "samples/loading.h"
#include "samples/resume_point.h"

namespace sorvane {
namespace {

std::string joined(const std::vector<std::string>& characters) {
    std::string text;
    for (const auto& c : characters) {
        text += c;
    }
    return text;
}

// Sources from this size up show the busy cursor while they are saved.
constexpr std::size_t kBusySaveBytes = std::size_t{1} << 20;

}  // namespace

LabelProblem checkLabel(const std::string& label) {
    if (label.empty()) {
        return LabelProblem::Empty;
    }
    if (!outputNameFits(label)) {
        return LabelProblem::TooLong;
    }
    for (std::size_t i = 0; i < label.size(); ++i) {
        const auto byte = static_cast<unsigned char>(label[i]);
        const bool c1Control =  // U+0080 ... U+009F in UTF-8
            byte == 0xC2 && i + 1 < label.size() &&
            static_cast<unsigned char>(label[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(label[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1Control) {
            return LabelProblem::ControlCharacter;
        }
        if (label[i] == '_') {
            return LabelProblem::Underscore;
        }
        if (label[i] == '/') {
            return LabelProblem::Slash;
        }
    }
    return LabelProblem::None;
}

// What a walk hands over to the window's thread.
struct LabellingSession::Loaded {
    SampleSet samples;
    WalkReport walk;
    OutputIndex outputs;
    ResumeRead stored;
};

LabellingSession::LabellingSession(std::string runDirectory) {
    state_.runDirectory = std::move(runDirectory);
}

LabellingSession::~LabellingSession() {
    stopWork();
}

bool LabellingSession::checkFolder(const std::string& folder) {
    const int error = files::folderProblem(folder);
    loadReport_ = {};
    loadReport_.folder = folder;
    if (error == 0) {
        return true;
    }
    using Problem = LoadReport::Problem;
    loadReport_.error = error;
    loadReport_.problem = error == ENOENT                       ? Problem::Missing
                          : error == ENOTDIR                    ? Problem::NotAFolder
                          : (error == EACCES || error == EPERM) ? Problem::NoPermission
                                                                : Problem::Unreadable;
    return false;
}

bool LabellingSession::loadSamples(const std::string& folderText, WindowOperations& ops) {
    const std::string folder =
        folderText.empty() ? defaultSampleFolder(state_.runDirectory) : folderText;
    if (!checkFolder(folder)) {
        return false;  // the list, the sample on display and the position stay as they were
    }
    // While a load runs nothing is on display: a newer load replaces the running one.
    if (!loading_ && !leaveDisplayed(Leaving::Elsewhere, ops)) {
        return false;
    }
    stopLoad();
    suggestions_.loadBegins(folder);  // work for another set stops; for this one it goes on
    const std::uint64_t generation = ++state_.loadGeneration;
    const std::string output = outputFolder(state_.runDirectory);
    files::makeDirectories(output);  // made again on every load if it went away

    // Nothing of the old list may be shown, stepped through or saved while the new one is built.
    clearDisplay();
    loading_ = true;
    found_ = 0;
    ops.sessionChanged();

    // The walk and the reads that follow it run off the window's thread: the window stays free
    // for the user, and a close or a newer load stops the walk at its next pace.
    auto walk = [this, &ops, generation, folder, output, pacing = walkPacing_,
                 runDirectory = state_.runDirectory](std::stop_token stop,
                                                     const BackgroundWork::Post& post) {
        auto lastShown = std::chrono::steady_clock::now();
        auto loaded = std::make_shared<Loaded>();
        auto samples = walkSamples(
            folder,
            [&](std::int64_t found) {
                found_ = found;
                if (const auto now = std::chrono::steady_clock::now();
                    now - lastShown >= pacing.interval) {
                    lastShown = now;
                    post([this, &ops, generation] {
                        if (loading_ && state_.loadGeneration == generation) {
                            ops.sessionChanged();
                        }
                    });
                }
                return !stop.stop_requested();
            },
            pacing, &loaded->walk, runDirectoryOwnPaths(runDirectory));
        if (!samples || stop.stop_requested()) {
            return;  // the newer load or the close owns the session now
        }
        loaded->samples = std::move(*samples);
        // Files a killed writer left half-written are of no use to anyone.
        removeDeadWritersTemporaries(runDirectory);
        loaded->outputs = OutputIndex::read(output, acceptedRecordPath(runDirectory));
        loaded->stored = readResumePoint(runDirectory);
        post([this, &ops, generation, loaded] {
            finishLoad(generation, *loaded, ops);
            ops.sessionChanged();
        });
    };
    walker_.start([&ops](std::function<void()> task) { ops.post(std::move(task)); },
                  std::move(walk));
    return true;
}

void LabellingSession::stopLoad() {
    walker_.stop();
}

void LabellingSession::stopWork() {
    stopLoad();
    suggestions_.stop();
}

void LabellingSession::finishLoad(std::uint64_t generation, Loaded& loaded, WindowOperations& ops) {
    if (!loading_ || generation != state_.loadGeneration) {
        return;  // a newer load, or a close, came in between
    }
    walker_.finish();  // its work is done; it only had this hand-over left
    loadReport_.walk = std::move(loaded.walk);
    outputs_ = std::move(loaded.outputs);
    state_.samples = std::move(loaded.samples);
    resumeReadError_ = loaded.stored.error;
    // A file that cannot be read is the user's to fix or clear: nothing derived from a guess
    // may overwrite it.
    resumeKnown_ = loaded.stored.error == 0;
    const auto count = static_cast<std::int32_t>(
        std::min<std::int64_t>(state_.samples.size(), std::numeric_limits<std::int32_t>::max()));
    state_.position = std::clamp(loaded.stored.value, 0, count);
    movedPast_ = state_.position;
    processed_ = state_.position;
    loading_ = false;
    loadedOnce_ = true;
    acceptedUnchecked_.clear();  // numbers of the list before
    suggestions_.setLoaded(state_.samples, outputs_, loadReport_.folder,
                           state_.runDirectory + "/" + kModelFolderName, ops);
}

void LabellingSession::nextSample(WindowOperations& ops) {
    if (loading_ || !leaveDisplayed(Leaving::Forward, ops)) {
        return;
    }
    const std::int32_t old = state_.position;
    const bool walking = onWalk();
    if (display_ && walking) {
        processed_ = old;
    }
    if (state_.samples.names(std::int64_t{old} + 1)) {
        stepTo(old + 1, walking);
        show(state_.position);
    } else {
        if (walking) {
            movedPast_ = old;  // the last sample is done; it stays on display
        }
        ops.showMessage(SessionMessage::EndOfList);
    }
    storeProgress();
}

void LabellingSession::previousSample(WindowOperations& ops) {
    if (loading_ || state_.position <= 1 || !leaveDisplayed(Leaving::Elsewhere, ops)) {
        return;
    }
    stepTo(state_.position - 1, onWalk());
    show(state_.position);
    storeProgress();
}

void LabellingSession::toggleCase(std::size_t index) {
    if (!toggleable(index)) {
        return;
    }
    std::string& character = display_->label[index];
    character = *toggledCase(character);
}

bool LabellingSession::toggleable(std::size_t index) const {
    return !loading_ && display_ && index < kCharacterButtonCount &&
           index < display_->label.size() && toggledCase(display_->label[index]).has_value();
}

LabelProblem LabellingSession::editLabel(const std::string& text) {
    if (loading_ || !display_) {
        return LabelProblem::None;
    }
    const LabelProblem problem = checkLabel(text);
    if (problem == LabelProblem::None && text != label()) {
        display_->label = splitCharacters(text);
    }
    return problem;
}

bool LabellingSession::goToSample(std::int64_t number, WindowOperations& ops) {
    if (loading_ || !state_.samples.names(number) || !leaveDisplayed(Leaving::Elsewhere, ops)) {
        return false;
    }
    movedTo(static_cast<std::int32_t>(number));
    show(state_.position);
    storeProgress();
    return true;
}

bool LabellingSession::clearResumePoint(WindowOperations& ops) {
    if (loading_ || !leaveDisplayed(Leaving::Elsewhere, ops)) {
        return false;
    }
    clearDisplay();  // its number no longer matches the position
    state_.position = 0;
    movedPast_ = 0;
    processed_ = 0;
    resumeKnown_ = true;  // the user chose a value: the file may be written again
    resumeReadError_ = 0;
    return true;
}

bool LabellingSession::saveBeforeClose(WindowOperations& ops) {
    return loading_ || leaveDisplayed(Leaving::Elsewhere, ops);
}

int LabellingSession::close() {
    stopLoad();
    suggestions_.stop();
    loading_ = false;
    return resumeKnown_ ? writeResumePoint(state_.runDirectory, movedPast_) : 0;
}

std::string LabellingSession::title() const {
    if (!display_) {
        return kApplicationTitle;
    }
    return std::string(kApplicationTitle) + " — " + display_->name + " (" +
           std::to_string(display_->number) + " / " + std::to_string(state_.samples.size()) + ")";
}

std::int64_t LabellingSession::sampleCount() const {
    return loading_ ? found_.load() : state_.samples.size();
}

std::vector<std::string> LabellingSession::buttonCaptions() const {
    std::vector<std::string> captions(kCharacterButtonCount);
    if (display_) {
        std::copy_n(display_->label.begin(),
                    std::min(display_->label.size(), kCharacterButtonCount), captions.begin());
    }
    return captions;
}

std::string LabellingSession::label() const {
    return display_ ? joined(display_->label) : std::string();
}

bool LabellingSession::labelFits() const {
    return !display_ || display_->label.size() <= kCharacterButtonCount;
}

bool LabellingSession::savedAsShown() const {
    return display_ && display_->savedLabel && *display_->savedLabel == label();
}

const SaveOutcome& LabellingSession::lastSave() const {
    static const SaveOutcome kNone;
    return display_ ? display_->save : kNone;
}

SampleProblem LabellingSession::sampleProblem() const {
    if (!display_) {
        return SampleProblem::None;
    }
    if (display_->readError != 0) {
        return SampleProblem::Unreadable;
    }
    const std::string text = label();
    if (text.empty()) {
        return SampleProblem::NoLabel;
    }
    return outputNameFits(text) ? SampleProblem::None : SampleProblem::LabelTooLong;
}

void LabellingSession::setAdvisor(assist::Advisor* advisor) {
    suggestions_.setAdvisor(advisor);
}

void LabellingSession::propose(SampleOnDisplay& sample) const {
    if (!suggestions_.ready()) {
        return;
    }
    if (auto advice = suggestions_.advisor()->advise(sample.bytes, sample.nameLabel)) {
        if (suggestions_.sureWithdrawn()) {
            for (assist::LetterAdvice& letter : advice->letters) {
                letter.sure = false;  // a spot check found this model wrong where it was sure
            }
        }
        sample.label = splitCharacters(advice->proposedLabel);
        sample.advice = std::move(advice);
    }
}

std::vector<CharacterProposal> LabellingSession::characterProposals() const {
    std::vector<CharacterProposal> proposals(kCharacterButtonCount);
    if (!display_ || !display_->advice) {
        return proposals;
    }
    const assist::Advice& advice = *display_->advice;
    for (std::size_t i = 0; i < proposals.size() && i < display_->label.size() &&
                            i < advice.letters.size() && i < display_->nameLabel.size();
         ++i) {
        const assist::LetterAdvice& letter = advice.letters[i];
        const std::string& shown = display_->label[i];
        if (!letter.letter || shown != advice.proposedLabel.substr(i, 1)) {
            continue;  // a digit, or the user chose this one
        }
        const bool upper = isAllUpper(shown);
        proposals[i].probability = upper ? letter.upperProbability : 1.0 - letter.upperProbability;
        const bool changed = shown[0] != display_->nameLabel[i];
        proposals[i].proposal =
            changed ? (letter.sure ? Proposal::SureChange : Proposal::DoubtfulChange)
                    : (letter.sure ? Proposal::None : Proposal::Doubtful);
    }
    return proposals;
}

std::optional<std::string> LabellingSession::pictureReading() const {
    return display_ && display_->advice ? display_->advice->reading : std::nullopt;
}

bool LabellingSession::nextDoubtful(WindowOperations& ops) {
    if (loading_) {
        return false;
    }
    const std::int64_t shown = display_ ? display_->number : 0;
    // The one on display goes like any other the user looked at: saved as shown. When it is the
    // last the engine doubts, that settles it, and it stays.
    const bool shownDoubtful = display_ && suggestions_.of(shown).verdict == Verdict::Doubtful;
    const bool somewhere = suggestions_.mostDoubtful(shown) || !spotCheckCandidates(shown).empty();
    if ((!shownDoubtful && !spotCheck_ && !somewhere) || !leaveDisplayed(Leaving::Forward, ops)) {
        return false;
    }
    // Drawn after leaving: a wrong spot check there has withdrawn the sure ones.
    std::optional<std::int64_t> spot;
    if (const auto candidates = spotCheckCandidates(shown); !candidates.empty()) {
        // Modulo, not a distribution: the same seed draws the same samples with any library.
        spot = candidates[static_cast<std::size_t>(spotRandom_() % candidates.size())];
    }
    const auto number = spot ? spot : suggestions_.mostDoubtful(shown);
    if (!number) {
        return false;
    }
    // Off the walk: the resume point and the count stay where the walk in list order left them.
    state_.position = static_cast<std::int32_t>(*number);
    show(*number);
    if (spot) {
        spotCheck_ = SpotCheck{label()};
        doubtfulShown_ = 0;
        acceptedUnchecked_.clear();
    } else {
        ++doubtfulShown_;
    }
    return true;
}

std::vector<std::int64_t> LabellingSession::spotCheckCandidates(std::int64_t except) const {
    if (acceptedUnchecked_.empty() && doubtfulShown_ + 1 < kSpotCheckEvery) {
        return {};
    }
    // The accepted ones first: the check then stands for what was saved unseen.
    std::vector<std::int64_t> candidates = acceptedUnchecked_;
    if (candidates.empty()) {
        candidates = suggestions_.sureUnsaved();
    }
    std::erase(candidates, except);
    return candidates;
}

SaveOutcome LabellingSession::acceptSure(std::int64_t number) {
    const AcceptOutcome outcome = acceptSure(std::vector{number}, [](std::size_t) { return true; });
    return outcome.firstFailure;
}

AcceptOutcome LabellingSession::acceptSure(const std::vector<std::int64_t>& numbers,
                                           const std::function<bool(std::size_t)>& keepGoing) {
    AcceptOutcome outcome;
    if (loading_) {
        return outcome;
    }
    std::vector<ProposalToAccept> proposals;
    std::vector<std::int64_t> accepting;
    for (const std::int64_t number : numbers) {
        const SampleAdvice& advice = suggestions_.of(number);
        if (advice.verdict != Verdict::Sure || !state_.samples.names(number)) {
            continue;
        }
        if (display_ && display_->number == number) {
            continue;  // the user is looking at it: the window's own → saves what is shown
        }
        proposals.push_back(
            {state_.samples.path(static_cast<std::size_t>(number - 1)), advice.proposedLabel});
        accepting.push_back(number);
    }
    const std::vector<SaveOutcome> saves =
        acceptProposals(proposals, outputFolder(state_.runDirectory), outputs_, keepGoing);
    for (std::size_t i = 0; i < saves.size(); ++i) {
        if (saves[i].saved()) {
            suggestions_.markSaved(accepting[i], true);
            acceptedUnchecked_.push_back(accepting[i]);
            ++outcome.saved;
        } else if (outcome.failed++ == 0) {
            outcome.firstFailure = saves[i];
        }
    }
    return outcome;
}

std::optional<LabellingSession::OtherLabel> LabellingSession::samePictureOtherLabel() const {
    if (!display_ || !display_->sameAs) {
        return std::nullopt;
    }
    return OtherLabel{parseOutputName(*display_->sameAs)->label,
                      outputFolder(state_.runDirectory) + "/" + *display_->sameAs};
}

bool LabellingSession::leaveDisplayed(Leaving how, WindowOperations& ops) {
    if (!display_) {
        return true;
    }
    if (how == Leaving::Elsewhere && !labelChanged()) {
        return true;  // nothing of the user's would be lost
    }
    const bool left = saveDisplayed(ops);
    if (left && spotCheck_ && savedAsShown()) {
        suggestions_.spotChecked(label() == spotCheck_->shownLabel);
        spotCheck_.reset();
    }
    return left;
}

bool LabellingSession::saveDisplayed(WindowOperations& ops) {
    display_->save = {};
    rereadIfUnreadable();
    if (sampleProblem() != SampleProblem::None) {
        return false;  // stays on screen with its reason until the cause is gone
    }
    // → on a sample saved under a sure proposal unseen makes it the user's, as a change does.
    // A digest recorded for an accept that was killed before its output goes too.
    const bool wasAccepted = outputs_.accepted().contains(display_->digest);
    if (savedAsShown() && !wasAccepted) {
        return true;
    }
    if (!savedAsShown()) {
        // Every pixel is written, which takes a while for a big picture: show that the tool works.
        std::optional<BusyScope> busy;
        if (display_->bytes.size() >= kBusySaveBytes) {
            busy.emplace(ops);
        }
        display_->save = saveCorrectedSample(outputFolder(state_.runDirectory), label(),
                                             display_->bytes, display_->digest, outputs_);
    }
    // The output is in place before the record lets it go: a kill in between leaves it
    // accepted, which costs one correction, never the reverse. A record that cannot be written
    // is a failed save: the next → tries again.
    if (display_->save.saved() && wasAccepted) {
        if (const int error = outputs_.accepted().drop(display_->digest); error != 0) {
            display_->save = {problemOfError(error), error};
            display_->savedLabel = label();
            display_->shownLabel = display_->label;
            suggestions_.markSaved(display_->number, true);
            return false;
        }
    }
    if (display_->save.saved()) {
        std::erase(acceptedUnchecked_, display_->number);  // the person's own from now on
        suggestions_.settled(display_->number, state_.samples, outputs_, ops);
        display_->savedLabel = label();
        display_->shownLabel = display_->label;
        display_->sameAs =
            outputs_.otherLabelOutput(display_->digest, labelFromName(display_->name));
    }
    // A picture that does not decode can never be saved; it must not stop the user either.
    return display_->save.saved() || display_->save.problem == SaveProblem::NotAPicture;
}

void LabellingSession::rereadIfUnreadable() {
    if (display_->readError == 0) {
        return;
    }
    files::ReadResult read = files::readFile(display_->path);
    if (!read.ok()) {
        display_->readError = read.error;
        return;
    }
    // The cause is gone: from now on these are the bytes shown and saved.
    display_->readError = 0;
    display_->bytes = std::move(read.bytes);
    display_->digest = md5Hex(display_->bytes);
    const std::string nameLabel = labelFromName(display_->name);
    display_->savedLabel = outputs_.savedLabel(display_->digest, nameLabel);
    ++displayGeneration_;
}

bool LabellingSession::labelChanged() const {
    return display_ && display_->label != display_->shownLabel;
}

void LabellingSession::show(std::int64_t number) {
    const auto index = static_cast<std::size_t>(number - 1);
    SampleOnDisplay sample;
    sample.number = number;
    sample.path = state_.samples.path(index);
    sample.name = std::string(state_.samples.name(index));
    files::ReadResult read = files::readFile(sample.path);
    sample.readError = read.error;
    sample.bytes = std::move(read.bytes);
    if (read.ok()) {
        sample.digest = md5Hex(sample.bytes);
    }
    const std::string nameLabel = labelFromName(sample.name);
    sample.savedLabel =
        read.ok() ? outputs_.savedLabel(sample.digest, nameLabel) : std::optional<std::string>();
    if (read.ok()) {
        sample.sameAs = outputs_.otherLabelOutput(sample.digest, nameLabel);
    }
    sample.nameLabel = nameLabel;
    sample.label = splitCharacters(sample.savedLabel ? *sample.savedLabel : nameLabel);
    if (!sample.savedLabel && read.ok()) {
        propose(sample);  // a saved sample shows what the user settled, never a proposal
    }
    sample.shownLabel = sample.label;
    display_ = std::move(sample);
    spotCheck_.reset();
    ++displayGeneration_;
}

void LabellingSession::clearDisplay() {
    spotCheck_.reset();
    if (display_) {
        display_.reset();
        ++displayGeneration_;
    }
}

void LabellingSession::movedTo(std::int32_t position) {
    state_.position = position;
    movedPast_ = std::max(position - 1, 0);
}

bool LabellingSession::onWalk() const {
    return state_.position >= movedPast_ && state_.position <= std::int64_t{movedPast_} + 1;
}

void LabellingSession::stepTo(std::int32_t position, bool walking) {
    if (walking) {
        movedTo(position);
    } else {
        state_.position = position;
    }
}

void LabellingSession::storeProgress() {
    if (resumeKnown_) {
        resumeWriteError_ = writeResumePoint(state_.runDirectory, movedPast_);
    }
}

}  // namespace sorvane
