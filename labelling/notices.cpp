#include "labelling/notices.h"

namespace sorvane {

LoadNotice loadNotice(const LoadFacts& facts) {
    LoadNotice notice;
    notice.state = facts.loading      ? LoadState::Loading
                   : facts.loadedOnce ? LoadState::Loaded
                                      : LoadState::NotLoaded;
    if (facts.loading) {
        return notice;
    }
    // A folder that was not loaded comes first: the list on screen is still the old one.
    if (facts.problem != LoadReport::Problem::None) {
        notice.state = LoadState::LoadFailed;
        notice.warning = true;
        return notice;
    }
    if (facts.unreadableFolders > 0) {
        notice.unreadableFolders = true;
        notice.warning = true;
        return notice;
    }
    if (!facts.loadedOnce) {
        return notice;
    }
    // What the engine is doing takes the place of "loaded" once the list is in.
    if (facts.learning) {
        notice.state = LoadState::Learning;
    } else if (facts.ready) {
        notice.state = LoadState::Ready;
    } else if (facts.savedToGoKnown) {
        notice.state = facts.savedToGo > 0 ? LoadState::SaveMore : LoadState::KeepSaving;
    }
    // Proposals in use stay, but the user must know the model was not kept.
    if (facts.learningProblem) {
        notice.learningProblem = true;
        notice.learningFailed = !facts.ready;
        notice.warning = true;
    }
    // The learning from before is lost: the user must know why proposals start over.
    if (facts.modelRefused) {
        notice.modelRefused = true;
        notice.warning = true;
    }
    // Nothing is sure for now: the user must know why accepting all saves nothing.
    if (facts.sureWithdrawn) {
        notice.sureWithdrawn = true;
        notice.warning = true;
    }
    return notice;
}

LoadFacts loadFacts(const LabellingSession& session) {
    const LoadReport& report = session.loadReport();
    const Suggestions& suggestions = session.suggestions();
    const auto toGo = suggestions.savedToGo();
    LoadFacts facts;
    facts.loading = session.loading();
    facts.loadedOnce = session.loadedOnce();
    facts.problem = report.problem;
    facts.unreadableFolders = report.walk.unreadableFolders;
    facts.learning = suggestions.learningPercent().has_value();
    facts.ready = suggestions.ready();
    facts.savedToGoKnown = toGo.has_value();
    facts.savedToGo = toGo.value_or(0);
    facts.learningProblem = static_cast<bool>(suggestions.lastLearning().problem);
    facts.modelRefused = static_cast<bool>(suggestions.modelRefusal());
    facts.sureWithdrawn = suggestions.sureWithdrawn();
    return facts;
}

bool isWarning(ProcessedState state) {
    switch (state) {
        case ProcessedState::Count:
        case ProcessedState::SavedAsShown:
        case ProcessedState::Exported:
        case ProcessedState::SpotCheck:
            return false;
        default:
            return true;
    }
}

ProcessedState processedNotice(const ProcessedFacts& facts) {
    // The outcome of an export the user just asked for, until their next action.
    if (facts.exported == ProcessedFacts::Export::Written) {
        return ProcessedState::Exported;
    }
    if (facts.exported == ProcessedFacts::Export::Failed) {
        return ProcessedState::ExportFailed;
    }
    // Then what keeps the user on this sample, before what is merely worth knowing.
    if (facts.saveFailed) {
        return ProcessedState::SaveFailed;
    }
    if (facts.sampleProblem != SampleProblem::None) {
        return ProcessedState::SampleProblem;
    }
    if (facts.onDisplay && facts.pictureFailed) {
        return ProcessedState::PictureUnreadable;
    }
    if (facts.pictureReadsOtherwise) {
        return ProcessedState::PictureReadsOtherwise;
    }
    if (facts.samePictureOtherLabel) {
        return ProcessedState::SamePictureOtherLabel;
    }
    if (facts.resumeWriteFailed) {
        return ProcessedState::ResumeNotSaved;
    }
    if (facts.resumeReadFailed) {
        return ProcessedState::ResumeUnreadable;
    }
    if (!facts.onDisplay && !facts.loading && facts.unreadableFolders > 0) {
        return ProcessedState::UnreadableFolders;
    }
    // An accepted sample checked is saved already: what is asked of the user comes first.
    if (facts.onDisplay && facts.spotCheck) {
        return ProcessedState::SpotCheck;
    }
    return facts.savedAsShown ? ProcessedState::SavedAsShown : ProcessedState::Count;
}

}  // namespace sorvane
