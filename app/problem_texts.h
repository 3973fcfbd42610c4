// The words the window shows for the reasons the Qt-free modules give as enumerations, in the
// interface language (the Chinese source texts, or their translation).
#pragma once

#include <QString>

#include "assist/advisor.h"
#include "imaging/image.h"
#include "labelling/session.h"
#include "output/corrected_sample.h"
#include "output/label_export.h"

namespace sorvane {

// Why a folder was not loaded: a few words for the load pane.
QString loadProblemText(LoadReport::Problem problem);
// Why the label editor refuses a label.
QString labelProblemText(LabelProblem problem);
// Why a sample was not saved: a few words for the narrow last pane.
QString saveProblemText(SaveProblem problem);
// Why the label file was not written.
QString exportProblemText(const ExportProblem& problem);
// Why a sample's bytes show no picture.
QString decodeErrorText(imaging::DecodeError error);
// Why the set's model file was not believed.
QString modelFileProblemText(assist::ModelFileProblem problem);
// Why the engine's last training made or saved no model.
QString trainingFailureText(const assist::TrainingFailure& failure);
// What the session tells the user in a box.
QString sessionMessageText(SessionMessage message);
// The title of the window's message boxes.
QString messageTitle();

// A short text for the last pane and the full words for its tooltip.
struct PaneNotice {
    QString text;
    QString tip;
};
// Why → cannot leave the sample on display; `readError` is the errno of an unreadable file.
PaneNotice sampleProblemNotice(SampleProblem problem, int readError);

// The system's words for an errno, as the C library says them in the user's locale.
QString systemWords(int error);

}  // namespace sorvane
