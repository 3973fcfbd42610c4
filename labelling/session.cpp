#include "labelling/session.h"

#include <algorithm>
#include <limits>

#include "output/digest.h"
#include "platform/characters.h"
#include "platform/files.h"
#include "platform/locations.h"
#include "samples/loading.h"
#include "samples/resume_point.h"

namespace sorvane {
namespace {

// The position moves by one but stays inside the 32-bit range whatever the resume point held.
std::int32_t step(std::int32_t position, int delta) {
    const std::int64_t moved = std::int64_t{position} + delta;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        moved, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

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
    if (label.size() > kMaxLabelBytes) {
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

const char* describe(LabelProblem problem) {
    switch (problem) {
        case LabelProblem::None:
            return "";
        case LabelProblem::Empty:
            return "标签不能为空";
        case LabelProblem::Underscore:
            return "标签不能含“_”";
        case LabelProblem::Slash:
            return "标签不能含“/”";
        case LabelProblem::ControlCharacter:
            return "标签不能含控制字符";
        case LabelProblem::TooLong:
            return "标签过长";
    }
    return "";
}

LabellingSession::LabellingSession(std::string runDirectory) {
    state_.runDirectory = std::move(runDirectory);
}

bool LabellingSession::loadSamples(const std::string& folderText, WindowOperations& ops) {
    const std::uint64_t generation = ++state_.loadGeneration;
    const std::string output = outputFolder(state_.runDirectory);
    files::makeDirectoryPath(output);  // made again on every load if it went away

    // Nothing of the old list may be shown, stepped through or saved while the new one is built.
    clearDisplay();
    loading_ = true;
    found_ = 0;
    lastSave_ = {};
    ops.sessionChanged();

    const std::string folder =
        folderText.empty() ? defaultSampleFolder(state_.runDirectory) : folderText;
    const auto stillWanted = [this, generation] {
        return state_.loadGeneration == generation && !state_.closing;
    };
    std::optional<SampleSet> samples;
    {
        BusyScope busy(ops);
        samples = walkSamples(
            folder,
            [&](std::int64_t found) {
                found_ = found;
                ops.sessionChanged();
                ops.processPendingEvents();
                return stillWanted();
            },
            walkPacing_);
    }
    if (!samples || !stillWanted()) {
        return false;  // the newer load or the close owns the session now
    }

    // Files a killed writer left half-written are of no use to anyone.
    files::removeStaleTemporaries(output);
    files::removeStaleTemporaries(state_.runDirectory);
    outputs_ = OutputIndex::read(output);

    state_.samples = std::move(*samples);
    state_.position = readResumePoint(state_.runDirectory).value;
    movedPast_ = state_.position;
    processed_ = state_.position;
    resumeKnown_ = true;
    loading_ = false;
    loadedOnce_ = true;
    return true;
}

void LabellingSession::nextSample(WindowOperations& ops) {
    if (loading_) {
        return;
    }
    const std::int32_t old = state_.position;
    if (!saveDisplayed(ops)) {
        return;
    }
    movedTo(step(old, +1));
    if (state_.samples.names(old)) {
        processed_ = old;
    }
    storeProgress();
    showOrSayEnd(ops);
}

void LabellingSession::previousSample(WindowOperations& ops) {
    if (loading_) {
        return;
    }
    movedTo(step(state_.position, -1));
    showOrSayEnd(ops);
}

void LabellingSession::toggleCase(std::size_t index) {
    if (loading_ || !display_ || index >= kCharacterButtonCount ||
        index >= display_->label.size()) {
        return;
    }
    std::string& character = display_->label[index];
    character = isAllUpper(character) ? toLower(character) : toUpper(character);
}

LabelProblem LabellingSession::editLabel(const std::string& text) {
    if (loading_ || !display_) {
        return LabelProblem::None;
    }
    const LabelProblem problem = checkLabel(text);
    if (problem == LabelProblem::None) {
        display_->label = splitCharacters(text);
    }
    return problem;
}

bool LabellingSession::goToSample(std::int64_t number, WindowOperations& ops) {
    if (loading_ || !state_.samples.names(number)) {
        return false;
    }
    if (labelChanged() && !saveDisplayed(ops)) {
        return false;  // an edit is never dropped by a jump
    }
    movedTo(static_cast<std::int32_t>(number));
    storeProgress();
    showOrSayEnd(ops);
    return true;
}

void LabellingSession::clearResumePoint() {
    if (loading_) {
        return;
    }
    clearDisplay();  // its number no longer matches the position
    state_.position = 0;
    movedPast_ = 0;
    processed_ = 0;
    resumeKnown_ = true;
}

int LabellingSession::close() {
    state_.closing = true;  // a load waiting for events stops there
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
    return loading_ ? found_ : state_.samples.size();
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

void LabellingSession::show(std::int64_t number) {
    const auto index = static_cast<std::size_t>(number - 1);
    SampleOnDisplay sample;
    sample.number = number;
    sample.path = state_.samples.path(index);
    sample.name = std::string(state_.samples.name(index));
    sample.bytes = files::readWholeFile(sample.path);
    sample.digest = md5Hex(sample.bytes);
    const std::string nameLabel = labelFromName(sample.name);
    sample.savedLabel = outputs_.savedLabel(sample.digest, nameLabel);
    sample.label = splitCharacters(sample.savedLabel ? *sample.savedLabel : nameLabel);
    sample.shownLabel = sample.label;
    display_ = std::move(sample);
    ++displayGeneration_;
}

void LabellingSession::showOrSayEnd(WindowOperations& ops) {
    if (state_.samples.names(state_.position)) {
        show(state_.position);
    } else {
        clearDisplay();
        ops.showMessage(kEndOfListText, kEndOfListTitle);
    }
}

void LabellingSession::clearDisplay() {
    if (display_) {
        display_.reset();
        ++displayGeneration_;
    }
}

void LabellingSession::movedTo(std::int32_t position) {
    state_.position = position;
    movedPast_ = position >= 1 ? position - 1 : position;
}

bool LabellingSession::saveDisplayed(WindowOperations& ops) {
    if (!display_ || display_->number != state_.position) {
        return true;  // nothing shown for this position: nothing to save
    }
    lastSave_ = {};
    const std::string text = label();
    if (text.empty() || savedAsShown()) {
        return true;  // no label to name it by, or saved already as it is
    }
    // Every pixel is written, which takes a while for a big picture: show that the tool works.
    std::optional<BusyScope> busy;
    if (display_->bytes.size() >= kBusySaveBytes) {
        busy.emplace(ops);
    }
    lastSave_ = saveCorrectedSample(outputFolder(state_.runDirectory), text, display_->bytes,
                                    display_->digest, outputs_);
    // A picture that does not decode can never be saved; it must not stop the user either.
    return lastSave_.saved() || lastSave_.problem == SaveProblem::NotAPicture;
}

bool LabellingSession::labelChanged() const {
    return display_ && display_->number == state_.position &&
           display_->label != display_->shownLabel;
}

void LabellingSession::storeProgress() {
    if (resumeKnown_) {
        resumeWriteError_ = writeResumePoint(state_.runDirectory, movedPast_);
    }
}

}  // namespace sorvane
