// Which notice each status pane shows: the order in which the session's states win a narrow
// pane, decided here without any window so that it can be tested as a table. The window only
// puts the notice into words of the interface language and colours it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "labelling/session.h"

namespace sorvane {

// What the load state pane must weigh.
struct LoadFacts {
    bool loading = false;
    bool loadedOnce = false;
    LoadReport::Problem problem = LoadReport::Problem::None;  // of the last load asked for
    std::size_t unreadableFolders = 0;                        // left out of the last load
    // The engine, once a list is in.
    bool learning = false;         // learningPercent says how far
    bool ready = false;            // proposals come
    bool savedToGoKnown = false;   // the engine said it cannot propose yet
    std::size_t savedToGo = 0;     // the samples still to save; 0: more saving is all it needs
    bool learningProblem = false;  // the last training's model was not kept
    bool modelRefused = false;     // the set's model file failed its checks and was set aside
    bool sureWithdrawn = false;    // a spot check found the model in use wrong where it was sure
};

enum class LoadState {
    NotLoaded,
    Loading,
    Loaded,
    LoadFailed,  // the folder asked for was not loaded: the problem says why
    Learning,    // the engine learns from the saved samples
    Ready,       // the engine proposes; the doubtful samples still to see
    SaveMore,    // so many more saved samples before the engine proposes
    KeepSaving,  // the engine reads its held-out samples no better than chance
};

struct LoadNotice {
    LoadState state = LoadState::NotLoaded;
    bool unreadableFolders = false;  // the tip names the subfolders that could not be read
    bool learningProblem = false;    // the tip adds why the engine's model was not kept
    bool learningFailed = false;     // and the text says that it proposes nothing
    bool modelRefused = false;       // the text is marked and the tip says what was set aside
    bool sureWithdrawn = false;      // the tip says nothing is accepted unseen until a refresh
    bool warning = false;            // drawn in the warning colour
};

LoadNotice loadNotice(const LoadFacts& facts);
LoadFacts loadFacts(const LabellingSession& session);

// What the processed pane must weigh, the window's own two facts included.
struct ProcessedFacts {
    enum class Export { None, Written, Failed };
    Export exported = Export::None;  // an export since the user's last action
    bool saveFailed = false;         // the last save
    SampleProblem sampleProblem = SampleProblem::None;
    bool onDisplay = false;              // a sample is on display
    bool pictureFailed = false;          // its bytes show no picture
    bool pictureReadsOtherwise = false;  // the engine reads more than a case change
    bool samePictureOtherLabel = false;  // saved before under another label
    bool resumeWriteFailed = false;
    bool resumeReadFailed = false;
    bool spotCheck = false;  // the sample on display is a spot check of a sure proposal
    bool loading = false;
    std::size_t unreadableFolders = 0;
    bool savedAsShown = false;
};

enum class ProcessedState {
    Count,         // the number of samples moved past
    SavedAsShown,  // the count and a check mark
    Exported,      // the last export's count
    ExportFailed,
    SaveFailed,             // the last save's problem
    SampleProblem,          // why → cannot leave this sample
    PictureUnreadable,      // the decoder's reason
    PictureReadsOtherwise,  // the engine's reading
    SamePictureOtherLabel,  // the other label
    ResumeNotSaved,
    ResumeUnreadable,
    UnreadableFolders,  // with no sample to speak of
    SpotCheck,          // the count, marked: confirm the sure proposal on display
};

// True for the notices drawn in the warning colour.
bool isWarning(ProcessedState state);
ProcessedState processedNotice(const ProcessedFacts& facts);

}  // namespace sorvane
